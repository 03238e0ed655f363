// scr_logo: the logo's stateless noise (the sine hash of two numbers) and
// the seed of a text, so that a logo depends only on its text and seed.
#include <cmath>

#include "game/scr_logo/scr_logo_internal.h"

namespace scr_logo {

namespace noise {
double Noise(double key, double channel) {
    const double v = std::fabs(std::sin(key * 12.9898 + channel * 78.233) * 43758.5453);
    return v - std::floor(v);
}
}  // namespace noise

VNL_SCRIPT(logo_noise) {
    VNL_LINE(1);
    VNL_RETURN(noise::Noise(vnl::Real(VNL_ARG(0)), vnl::Real(VNL_ARG(1))));
}

// logo_text_seed(text): h = (h * 31 + code point) mod 99991 over the
// characters, from 7.
VNL_SCRIPT(logo_text_seed) {
    VNL_LINE(1);
    double h = 7;
    const double n = vnl::Real(VNL_CALL(string_length, VNL_ARG(0)));
    for (double i = 1; i <= n; i += 1) {
        const double c = vnl::Real(VNL_CALL(ord, VNL_CALL(string_char_at, VNL_ARG(0), i)));
        h = std::fmod(h * 31 + c, 99991);
    }
    VNL_RETURN(h);
}

}  // namespace scr_logo
