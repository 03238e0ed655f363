/*
 * Turns atlas text into an Atlas: a linked list of pages and one of regions, both in file order,
 * the regions pointing at their pages. Atlas_Create reads line by line and stops at the first
 * fault. The host's create hook runs only once the whole text has been accepted, so a rejected
 * text leaves nothing for the host to undo. Atlas_Dispose is the counterpart that runs the dispose
 * hook before freeing; deleting an Atlas directly frees the lists without telling the host. The
 * hooks are shared by all atlases, so they must be set before the first atlas is read.
 */
#include "platform/spine/Atlas.h"

#include <charconv>
#include <cmath>

namespace spine {

namespace {

// Either hook may be null, in which case its step is skipped and the atlas is still built or
// freed.
CreatePageFn g_createPage = nullptr;
DisposePageFn g_disposePage = nullptr;

constexpr int kMaxPageSize = 65536;
constexpr size_t kMaxNameLength = 1024;

// Accepts a word only if all of it is a number that fits an int: "12px" stops early at 'p' and
// fails, as does a value too large for int.
bool ParseInt(std::string_view s, int& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// Splits a line into words separated by spaces or tabs.
Vec<std::string_view> Words(std::string_view line) {
    // The words are views into the atlas text, so names must be copied out before the caller's
    // buffer goes away.
    Vec<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

String Format(const char* what, size_t lineNo) {
    String s = "atlas line ";
    // 24 characters hold any 64-bit line number (at most 20 digits), so the conversion cannot run
    // out of room and its error code is ignored.
    char buf[24];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, lineNo);
    (void)ec;
    s.append(buf, p);
    s += ": ";
    s += what;
    return s;
}

void FreeLists(Atlas* atlas) {
    for (AtlasRegion* r = atlas->regions; r != nullptr;) {
        // The link is read before the node is deleted, since it lives inside the node.
        AtlasRegion* n = r->next;
        delete r;
        r = n;
    }
    for (AtlasPage* p = atlas->pages; p != nullptr;) {
        AtlasPage* n = p->next;
        delete p;
        p = n;
    }
    atlas->regions = nullptr;
    atlas->pages = nullptr;
}

// Turns the pixel rectangle into fractions of the page: x 64 and width 32 on a page 256 wide give
// u 0.25 and u2 0.375. A page without a size leaves the UVs as they were, which avoids dividing by
// zero.
void SetUVs(AtlasRegion* r) {
    const AtlasPage* p = r->page;
    if (p->width <= 0 || p->height <= 0) return;
    r->u = float(r->x) / float(p->width);
    r->v = float(r->y) / float(p->height);
    r->u2 = float(r->x + r->width) / float(p->width);
    r->v2 = float(r->y + r->height) / float(p->height);
}

}  // namespace

void Color::Set(float r_, float g_, float b_, float a_) {
    r = r_;
    g = g_;
    b = b_;
    a = a_;
    Clamp();
}

void Color::Clamp() {
    // NaN is tested first because both comparisons are false for it and it would otherwise pass
    // through unchanged.
    auto c = [](float v) { return std::isnan(v) ? 0.0f : v < 0 ? 0.0f : v > 1 ? 1.0f : v; };
    r = c(r);
    g = c(g);
    b = c(b);
    a = c(a);
}

// Reads two hex digits per channel, with alpha 1 when only six are given: "ff8000" becomes 1,
// 0.502, 0, 1. On failure out is left untouched.
bool ParseColor(std::string_view text, Color& out) {
    if (text.size() != 6 && text.size() != 8) return false;
    float v[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < text.size() / 2; ++i) {
        unsigned x = 0;
        auto [p, ec] = std::from_chars(text.data() + i * 2, text.data() + i * 2 + 2, x, 16);
        if (ec != std::errc() || p != text.data() + i * 2 + 2) return false;
        v[i] = float(x) / 255.0f;
    }
    out.Set(v[0], v[1], v[2], v[3]);
    return true;
}

void SetAtlasPageHooks(CreatePageFn create, DisposePageFn dispose) {
    g_createPage = create;
    g_disposePage = dispose;
}

Atlas::~Atlas() { FreeLists(this); }

// Exact, case-sensitive match; when names repeat, the earliest region in the list wins.
AtlasRegion* Atlas::FindRegion(std::string_view name) const {
    for (AtlasRegion* r = regions; r != nullptr; r = r->next)
        if (r->name == name) return r;
    return nullptr;
}

int Atlas::PageCount() const {
    int n = 0;
    for (AtlasPage* p = pages; p != nullptr; p = p->next) ++n;
    return n;
}

// The page starts with no size and no create hook is called for it. Set its width and height
// before adding regions, because AddRegion computes the UVs once, at that moment.
AtlasPage* Atlas::AddPage(std::string_view name) {
    AtlasPage* page = new AtlasPage();
    page->atlas = this;
    page->name.assign(name.data(), name.size());
    AtlasPage** tail = &pages;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = page;
    return page;
}

AtlasRegion* Atlas::AddRegion(AtlasPage* page, std::string_view name, int x, int y, int w, int h) {
    AtlasRegion* r = new AtlasRegion();
    r->name.assign(name.data(), name.size());
    r->page = page;
    r->x = x;
    r->y = y;
    r->width = w;
    r->height = h;
    SetUVs(r);
    AtlasRegion** tail = &regions;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = r;
    return r;
}

Atlas* Atlas_Create(const char* text, size_t length, const char* dir, void* rendererObject, String* error) {
    if (text == nullptr) {
        if (error) *error = "atlas: no text";
        return nullptr;
    }
    Atlas* atlas = new Atlas();
    atlas->rendererObject = rendererObject;
    std::string_view all(text, length);
    AtlasPage* current = nullptr;
    AtlasPage* lastPage = nullptr;
    AtlasRegion* lastRegion = nullptr;
    size_t lineNo = 0;
    size_t pos = 0;
    String fault;
    while (pos < all.size() && fault.empty()) {
        size_t end = all.find('\n', pos);
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = all.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        // Lets text with CRLF line ends read the same as text with LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Names end up in a C string for the host, where an embedded NUL would cut the path short.
        if (line.find('\0') != std::string_view::npos) {
            fault = Format("NUL byte", lineNo);
            break;
        }
        Vec<std::string_view> w = Words(line);
        // Words never yields an empty word, so the first character exists.
        if (w.empty() || w[0][0] == '#') continue;
        for (auto word : w)
            if (word.size() > kMaxNameLength) fault = Format("word too long", lineNo);
        if (!fault.empty()) break;
        if (w[0] == "page") {
            int pw = 0, ph = 0;
            // The word count is checked first, so the later operands index only words that are
            // there.
            if (w.size() < 4 || w.size() > 5 || !ParseInt(w[2], pw) || !ParseInt(w[3], ph)) {
                fault = Format("expected: page <name> <width> <height> [pma]", lineNo);
                break;
            }
            if (pw <= 0 || ph <= 0 || pw > kMaxPageSize || ph > kMaxPageSize) {
                fault = Format("page size out of range", lineNo);
                break;
            }
            if (w.size() == 5 && w[4] != "pma") {
                fault = Format("unknown page flag", lineNo);
                break;
            }
            AtlasPage* p = new AtlasPage();
            p->atlas = atlas;
            p->name.assign(w[1].data(), w[1].size());
            p->width = pw;
            p->height = ph;
            p->premultiplied = w.size() == 5;
            if (lastPage)
                lastPage->next = p;
            else
                atlas->pages = p;
            lastPage = current = p;
        } else if (w[0] == "region") {
            int x, y, rw, rh;
            if (w.size() != 6 || !ParseInt(w[2], x) || !ParseInt(w[3], y) || !ParseInt(w[4], rw) ||
                !ParseInt(w[5], rh)) {
                fault = Format("expected: region <name> <x> <y> <width> <height>", lineNo);
                break;
            }
            if (current == nullptr) {
                fault = Format("region before any page", lineNo);
                break;
            }
            // The width is subtracted from the page rather than added to x, so huge values cannot
            // overflow. On a page 256 wide, x 200 with width 56 fits (200 > 200 is false) and
            // width 57 does not.
            if (x < 0 || y < 0 || rw < 0 || rh < 0 || x > current->width - rw || y > current->height - rh) {
                fault = Format("region outside its page", lineNo);
                break;
            }
            AtlasRegion* r = new AtlasRegion();
            r->name.assign(w[1].data(), w[1].size());
            r->page = current;
            r->x = x;
            r->y = y;
            r->width = rw;
            r->height = rh;
            SetUVs(r);
            if (lastRegion)
                lastRegion->next = r;
            else
                atlas->regions = r;
            lastRegion = r;
        } else {
            fault = Format("unknown keyword", lineNo);
        }
    }
    // Text that is empty or holds only comments has no fault so far but is still refused.
    if (fault.empty() && atlas->pages == nullptr) fault = "atlas: no page";
    if (!fault.empty()) {
        if (error) *error = fault;
        // Pages and regions are linked into the atlas as soon as they are made, so its destructor
        // frees everything read before the fault.
        delete atlas;
        return nullptr;
    }
    // The text is sound: hand each page to the host in file order.
    for (AtlasPage* p = atlas->pages; p != nullptr; p = p->next) {
        if (g_createPage == nullptr) continue;
        String path = dir != nullptr ? dir : "";
        // Adds a separator only where one is needed: "img" and "img/" both give "img/a.png", and
        // an empty directory leaves the bare page name.
        if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
        path += p->name;
        g_createPage(p, path.c_str());
    }
    return atlas;
}

void Atlas_Dispose(Atlas* atlas) {
    if (atlas == nullptr) return;
    // The hook must run while the pages still exist, so that the host can reach the rendererObject
    // it stored there.
    if (g_disposePage != nullptr)
        for (AtlasPage* p = atlas->pages; p != nullptr; p = p->next) g_disposePage(p);
    delete atlas;
}

}  // namespace spine
