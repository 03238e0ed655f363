// A source's gain per output channel and its doppler pitch factor for one
// block: distance attenuation by the source's distance model, the cone, the
// minimum and listener gains, and panning between the speakers of the
// device's table.
#include <cmath>

#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/ALmixer.h"
#include "qxal/QXOpenAL/QXOpenAL.h"

namespace al_spatial {

struct V3 {
    float x, y, z;
};

inline float Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline V3 Load(const float* v) { return {v[0], v[1], v[2]}; }
inline V3 Normalized(V3 v) {
    Vec3_Normalize(&v.x);
    return v;
}
// A NaN fails both comparisons and comes back unchanged.
inline float Clamp(float v, float low, float high) { return v < low ? low : v > high ? high : v; }
inline float Pow(float base, float exponent) { return float(std::pow(double(base), double(exponent))); }

// The listener's right, at and down axes.
struct Basis {
    V3 r, a, u;
    // Turns a world vector into listener space: x along r, y along a, z against u. Lengths survive
    // only if the three axes are perpendicular unit vectors. Panning later reads x and z alone,
    // while y still counts in the distance, the cone and the doppler.
    V3 Apply(const V3& v) const { return {Dot(r, v), Dot(a, v), -Dot(u, v)}; }
};

// With ref 100 and rolloff 1, a distance of 300 gives 100 / 300 = 0.33, and an unclamped distance
// of 50 gives 100 / 50 = 2, louder than at ref. A denominator that is zero, negative or NaN yields
// 1, so a NaN distance is not visible in the result.
float InverseGain(float dist, float ref, float rolloff) {
    const float denominator = ref + rolloff * (dist - ref);
    return ref > 0.0f && denominator > 0.0f ? ref / denominator : 1.0f;
}
// Falls in a straight line from 1 at ref to 1 - rolloff at max: ref 100, max 500, rolloff 1 and
// distance 200 give 1 - 100 / 400 = 0.75. A rolloff above 1 can go negative; the minimum gain
// lifts that later.
float LinearGain(float dist, float ref, float max, float rolloff) {
    if (max == ref) return 1.0f;
    return 1.0f - rolloff * ((dist < max ? dist : max) - ref) / (max - ref);
}
// With ref 100 and rolloff 0.5, a distance of 400 gives 4 to the power -0.5, which is 0.5. The
// guard keeps zero out of the division and out of the negative power.
float ExponentGain(float dist, float ref, float rolloff) {
    return dist > 0.0f && ref > 0.0f ? Pow(dist / ref, -rolloff) : 1.0f;
}

float DistanceGain(ALenum model, float dist, float ref, float max, float rolloff) {
    switch (model) {
        case AL_INVERSE_DISTANCE: return InverseGain(dist, ref, rolloff);
        case AL_INVERSE_DISTANCE_CLAMPED:
            return ref > max ? 1.0f : InverseGain(Clamp(dist, ref, max), ref, rolloff);
        case AL_LINEAR_DISTANCE: return LinearGain(dist, ref, max, rolloff);
        case AL_LINEAR_DISTANCE_CLAMPED:
            return ref > max ? 1.0f : LinearGain(Clamp(dist, ref, max), ref, max, rolloff);
        case AL_EXPONENT_DISTANCE: return ExponentGain(dist, ref, rolloff);
        case AL_EXPONENT_DISTANCE_CLAMPED:
            return ref > max ? 1.0f : ExponentGain(Clamp(dist, ref, max), ref, rolloff);
        // The inverse curve times a fade that is 1 at ref and 0 at max, so the sound is gone at
        // max instead of holding a remainder. With ref 100, max 500, rolloff 1 and distance 300:
        // 0.5 to the power 0.6 is 0.66, times 100 / 300 gives 0.22.
        case AL_INVERSE_DISTANCE_FADING: {
            if (!(ref < max && ref > 0.0f)) return 1.0f;
            const float c = Clamp(dist, ref, max);
            const float e = (c - ref) * rolloff + ref;
            return e > 0.0f ? Pow((max - c) / (max - ref), c / max) * (ref / e) : 1.0f;
        }
        case AL_EXPONENT_DISTANCE_FADING: {
            if (!(ref < max && ref > 0.0f)) return 1.0f;
            const float c = Clamp(dist, ref, max);
            return Pow((max - c) / (max - ref), c / max) * Pow(c / ref, -rolloff);
        }
        default: return 1.0f;
    }
}

// The angle between the source's direction and the line to the listener runs from 0 to 180 and is
// compared with the cone angles unhalved, so the default 360 leaves the gain at 1. Between the
// cones the gain is interpolated: inner 60, outer 120, outer gain 0.2 and angle 90 give 1 + 0.5 *
// -0.8 = 0.6.
float ConeGain(const ALsource* source, float dot) {
    // Rounding can take the product of two unit vectors just past 1.
    const float angle = std::acos(Clamp(dot, -1.0f, 1.0f)) * 180.0f / 3.1415927f;
    const float inner = source->coneInnerAngle;
    const float outer = source->coneOuterAngle;
    if (angle > outer) return source->coneOuterGain;
    if (angle >= inner && outer > inner)
        return 1.0f + (angle - inner) / (outer - inner) * (source->coneOuterGain - 1.0f);
    return 1.0f;
}

// Keeps the doppler denominator off zero. At speed of sound 343.3 and doppler 1, a velocity of 400
// becomes 342.3, which leaves 1 in the denominator.
float ClampVelocity(float v, float limit) {
    if (v >= limit) return limit - 1.0f;
    if (v <= -limit) return 1.0f - limit;
    return v;
}

// Overwrites the whole result, since the channel loop may fail after some gains are already
// written.
void Silence(SourceGains* out) {
    for (float& g : out->channel) g = 0.0f;
    out->spare = 0.0f;
    out->dopplerPitch = 1.0f;
}

}  // namespace al_spatial

void Vec3_Normalize(float* v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Written as a negation so that a NaN length returns here as well as a zero one.
    if (!(length > 0.0f)) return;
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

// Splits the circle by |b| / (|a| + |b|) instead of an arc tangent, then mirrors the first
// quadrant into the others: (1, 1) is 64, (-1, 1) is 192, (-1, -1) is 320, (1, -1) is 448.
int32_t Audio_PanAngleIndex(float a, float b) {
    const float s = std::fabs(a) + std::fabs(b);
    int32_t t = 0;
    if (s > 0.0f && std::isfinite(s)) t = int32_t(std::fabs(b) * 128.0f / s + 0.5f);
    if (a < 0.0f) t = 256 - t;
    if (b < 0.0f) t = 512 - t;
    // A tiny negative b rounds t to 0 and the mirroring makes it 512, which must wrap to row 0.
    return ((t % 512) + 512) % 512;
}

void ALsource::ComputeSpatialGains(ALsource* source, ALCcontext_struct* context, ALCdevice_struct* device,
                                   float gainFactor, SourceGains* out, bool panAllowed) {
    using namespace al_spatial;
    static const float kZero[3] = {0, 0, 0};
    static const float kAt[3] = {0, 0, -1};
    static const float kUp[3] = {0, 1, 0};
    const float* listenerPosition = context ? context->listenerPosition : kZero;
    const float* listenerVelocity = context ? context->listenerVelocity : kZero;
    const float listenerGain = context ? context->listenerGain : 1.0f;

    V3 p, dir, vs, vl;
    // A relative source is already in listener space, so its vectors are used as they are and the
    // listener has no velocity of its own.
    if (source->sourceRelative) {
        p = Load(source->position);
        dir = Load(source->direction);
        vs = Load(source->velocity);
        vl = {0, 0, 0};
    } else {
        Basis basis;
        basis.a = Normalized(Load(context ? context->listenerAt : kAt));
        basis.u = Normalized(Load(context ? context->listenerUp : kUp));
        basis.r = Normalized(Cross(basis.u, basis.a));
        const V3 d = {source->position[0] - listenerPosition[0], source->position[1] - listenerPosition[1],
                      source->position[2] - listenerPosition[2]};
        p = basis.Apply(d);
        dir = basis.Apply(Load(source->direction));
        vs = basis.Apply(Load(source->velocity));
        vl = basis.Apply(Load(listenerVelocity));
    }
    const float dist = std::sqrt(Dot(p, p));
    // The listener is the origin of this space. For a source exactly on it the vector stays zero,
    // and both doppler projections become 0.
    const V3 toListener = Normalized({-p.x, -p.y, -p.z});

    const float ref = source->referenceDistance;
    const float max = source->maxDistance;
    const float g = DistanceGain(source->distanceModel, dist, ref, max, source->rolloffFactor);
    const float cone = ConeGain(source, Dot(toListener, dir));
    const float attenuated = g * gainFactor * cone;
    // The minimum applies before the listener gain, so a listener gain of 0 still mutes a source
    // that has a minimum.
    const float G = (attenuated > source->minGain ? attenuated : source->minGain) * listenerGain;
    // A position or gain that is not a number (a NaN emitter position) would
    // reach the output as noise: the source is silent for the block instead.
    if (!std::isfinite(dist) || !std::isfinite(attenuated) || !std::isfinite(G)) return Silence(out);

    // Without a device there are no channels, so the loops below write zeros and never touch the
    // device pointer.
    const int32_t channels = device ? (device->NumChan < 8 ? device->NumChan : 8) : 0;
    out->spare = 0.0f;
    // Distance and cone are still part of G here; only panning and doppler are left out.
    if (source->panningOff) {
        for (int32_t d = 0; d < 8; ++d) out->channel[d] = d < channels ? G : 0.0f;
        out->dopplerPitch = 1.0f;
        return;
    }

    // Doppler. The mixer multiplies the factor with the source's pitch, so
    // without doppler the factor is 1.
    float factor = 1.0f;
    const float DF = source->dopplerScale * (context ? context->dopplerFactor : 1.0f);
    if (DF != 0.0f) {
        const float SS = (context ? context->dopplerVelocity * context->speedOfSound : 343.3f);
        const float limit = SS / DF;
        const float vss = ClampVelocity(Dot(toListener, vs), limit);
        const float vls = ClampVelocity(Dot(toListener, vl), limit);
        // Both velocities are measured along the line from source to listener. A source
        // approaching at 34.33 with speed 343.3 gives 343.3 / 308.97 = 1.11, a higher pitch; a
        // listener moving away lowers it.
        factor = (SS - DF * vls) / (SS - DF * vss);
    }
    if (!std::isfinite(factor)) return Silence(out);
    out->dopplerPitch = factor;

    // Inside the reference distance the offset is divided by ref, so the pan slides to the centre
    // as the source comes near instead of flipping sides.
    const float r = ref > dist ? ref : dist;
    float x = p.x, z = p.z;
    if (r > 0.0f) {
        x /= r;
        z /= r;
    }
    const int32_t idx = Audio_PanAngleIndex(-z, x);
    const float len = std::sqrt(x * x + z * z);
    // The share not panned goes equally to each channel. At len 0 with two channels each gets 0.71
    // * G, which keeps the summed power at G squared.
    const float spread = channels > 0 ? (1.0f / std::sqrt(float(channels))) * (1.0f - len) : 0.0f;
    for (int32_t d = 0; d < 8; ++d) {
        if (d >= channels) {
            out->channel[d] = 0.0f;
            continue;
        }
        // The range test must come before the table lookup, which kind indexes. Speakers without a
        // direction, and blocks where panning is not allowed, get the full G.
        const int32_t kind = device->ChannelOrder[d];
        if (kind == LFE || !panAllowed || kind < 0 || kind >= AL_SPEAKER_COUNT)
            out->channel[d] = G;
        else
            out->channel[d] = (len * device->PanningLUT[idx][kind] + spread) * G;
        if (!std::isfinite(out->channel[d])) return Silence(out);
    }
}
