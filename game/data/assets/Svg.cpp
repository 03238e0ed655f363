/*
 * Loads an SVG through librsvg, draws it on a transparent Cairo surface of the picture's size and
 * converts the result to straight RGBA in the caller's picture. Pixels are copied only after
 * drawing has succeeded, which is how a failed call leaves the picture untouched.
 */
#include "game/data/assets/Svg.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

namespace game_assets {

bool RenderSvg(const std::string& folder, const std::string& source, Picture& out, std::string* error) {
    const size_t hash = source.find('#');
    const std::string file = folder + "/" + source.substr(0, hash);
    // The '#' stays in the id because librsvg expects an element name in the form "#f03".
    const std::string id = hash == std::string::npos ? "" : source.substr(hash);
    GError* failure = nullptr;
    RsvgHandle* svg = rsvg_handle_new_from_file(file.c_str(), &failure);
    if (svg == nullptr) {
        *error = file + ": " + (failure != nullptr ? failure->message : "cannot be read");
        if (failure != nullptr) g_error_free(failure);
        return false;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, out.w, out.h);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, double(out.w), double(out.h)};
    const bool drawn = id.empty() ? rsvg_handle_render_document(svg, cr, &viewport, &failure)
                                  : rsvg_handle_render_layer(svg, cr, id.c_str(), &viewport, &failure);
    cairo_destroy(cr);
    // Cairo must finish pending drawing before the pixels are read directly.
    cairo_surface_flush(surface);
    bool ok = drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    if (!ok) {
        *error = source + ": " + (failure != nullptr ? failure->message : "cannot be drawn");
    } else {
        // Cairo keeps native-endian premultiplied ARGB words.
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < out.h; ++y) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
            for (int x = 0; x < out.w; ++x) {
                const uint32_t v = row[x];
                const uint32_t a = v >> 24;
                uint8_t* p = out.At(x, y);
                // Undoes the premultiplication with rounding: colour 64 at alpha 128 gives (64 *
                // 255 + 64) / 128 = 128. Alpha 0 would divide by zero, so it yields 0.
                auto un = [a](uint32_t c) { return uint8_t(a == 0 ? 0 : (c * 255 + a / 2) / a); };
                p[0] = un((v >> 16) & 0xFF), p[1] = un((v >> 8) & 0xFF), p[2] = un(v & 0xFF), p[3] = uint8_t(a);
            }
        }
    }
    // Set here only by a failed render; a load error was freed on its own path.
    if (failure != nullptr) g_error_free(failure);
    cairo_surface_destroy(surface);
    g_object_unref(svg);
    return ok;
}

}  // namespace game_assets
