// The sound of one growing strand: a start clip at once, a looping middle
// section from half-way through the start clip that tapers as the growth
// nears its end, and an end clip chosen by the strand's length while the
// middle fades out. Short strands skip the middle. Strands with a world
// position follow the camera gain of where they are.
#include <algorithm>
#include <cmath>

#include "game/scr_audio/scr_audio_records.h"

namespace scr_audio {

using namespace helpers;

namespace {
// Sound indices handed as they are to the audio builtins. One of the two start clips is picked at
// random, and the end clip is picked by length.
constexpr double kStartA = 12, kStartB = 13, kMiddle = 11, kEndLong = 7, kEndMid = 8, kEndShort = 9;

// Voices that are -1 or have finished are skipped, so callers can pass whatever the record holds.
void SetPlayingGain(CInstance* self, CInstance* other, const RValue& voice, double gain) {
    if (IsPlaying(self, other, voice)) Gain(self, other, voice, gain);
}
}  // namespace

// The whole timetable is fixed here, in frames, and stored in the record; hyphae_sound_step only
// compares its frame argument with it. The record is returned even when sound is muted, with a
// start voice of -1.
VNL_SCRIPT(hyphae_sound_begin) {
    VNL_LINE(1);
    const vnl::Local start = VNL_CALL(choose, kStartA, kStartB);
    const double length = Num(VNL_ARG(0));
    // The short clip is the fallback: a missing length or threshold becomes NaN, which fails the
    // comparisons. With thresholds 300 and 100, a length of 150 takes the middle clip.
    double end = kEndShort;
    if (length >= Vis(self, other, "hyphae_len_long"))
        end = kEndLong;
    else if (length >= Vis(self, other, "hyphae_len_mid"))
        end = kEndMid;
    const double fps = Fps(self, other);
    // Clip length is in seconds, so half of a 1.2 second clip at 60 frames per second gives frame
    // 36.
    const vnl::Local middleAt = VNL_CALL(round, Num(VNL_CALL(audio_sound_length, start)) * 0.5 * fps);
    // The fraction is clamped, so the end clip is due no later than the total: 200 frames at 0.9
    // give frame 180.
    const vnl::Local endAt = VNL_CALL(round, Num(VNL_ARG(1)) * Clamp01(Vis(self, other, "hyphae_end_at")));
    // A strand also counts as tiny when its middle would start no earlier than its end, for
    // example middle at 36 and end at 30. It then gets no middle section and the short end clip,
    // whatever its length chose above.
    const bool tiny = length < Vis(self, other, "hyphae_len_tiny") || vnl::GreaterEqual(middleAt, endAt);
    if (tiny) end = kEndShort;
    VNL_LINE(7);
    // Only x decides whether the strand is placed; a missing y becomes 0.
    const bool placed = RValue_Kind(&VNL_ARG(2)) != VALUE_UNDEFINED;
    vnl::Local s = Struct(self, other);
    vnl::RootScope root(s);
    vnl::SetOn(s, var_total, VNL_ARG(1));
    vnl::SetOn(s, var_placed, vnl::Bool(placed));
    vnl::SetOn(s, var_x, placed ? vnl::Value(VNL_ARG(2)) : vnl::Local(0));
    vnl::SetOn(s, var_y, RValue_Kind(&VNL_ARG(3)) != VALUE_UNDEFINED ? vnl::Value(VNL_ARG(3)) : vnl::Local(0));
    vnl::SetOn(s, var_start_voice, -1);
    vnl::SetOn(s, var_middle_voice, -1);
    vnl::SetOn(s, var_middle_allowed, vnl::Bool(!tiny));
    vnl::SetOn(s, var_middle_at, middleAt);
    vnl::SetOn(s, var_end_at, endAt);
    vnl::SetOn(s, var_end_sound, end);
    vnl::SetOn(s, var_end_voice, -1);
    vnl::SetOn(s, var_fade_until, -1);
    vnl::SetOn(s, var_ended, vnl::Bool(false));
    vnl::SetOn(s, var_done, vnl::Bool(false));
    VNL_LINE(8);
    // The gain is read from the record, so placed, x and y must be set before this call.
    const double g = Num(VNL_CALL_SCRIPT(hyphae_sound_place_gain, s));
    vnl::SetOn(s, var_start_voice, VNL_CALL_SCRIPT(hyphae_sound_play, start, false, Vis(self, other, "hyphae_volume") * g));
    VNL_RETURN(s);
}

// Asked anew on each step, so a placed strand grows louder or quieter as the camera moves. An
// unplaced strand has the neutral gain 1.
VNL_SCRIPT(hyphae_sound_place_gain) {
    VNL_LINE(1);
    const vnl::Local s = vnl::Value(VNL_ARG(0));
    if (!vnl::Truth(vnl::GetOn(s, var_placed))) VNL_RETURN(1);
    VNL_RETURN(VNL_CALL_SCRIPT(sound_camera_gain, vnl::GetOn(s, var_x), vnl::GetOn(s, var_y)));
}

// Called with the strand's current frame until done is set; after that it returns at once. The
// order of the blocks matters: the middle starts, gains are updated, the end is triggered, and
// only then is the faded middle stopped and done worked out.
VNL_SCRIPT(hyphae_sound_step) {
    VNL_LINE(1);
    const vnl::Local s = vnl::Value(VNL_ARG(0));
    const vnl::Local at = vnl::Value(VNL_ARG(1));
    if (vnl::Truth(vnl::GetOn(s, var_done))) return result;
    const double g = Num(VNL_CALL_SCRIPT(hyphae_sound_place_gain, s));
    const double f = Num(at);
    VNL_LINE(3);
    // The middle section: one attempt, from middle_at on.
    if (!vnl::Truth(vnl::GetOn(s, var_ended)) && vnl::Truth(vnl::GetOn(s, var_middle_allowed)) &&
        !HasVoice(vnl::GetOn(s, var_middle_voice)) && vnl::GreaterEqual(at, vnl::GetOn(s, var_middle_at))) {
        // Started silent; the taper block further down sets its real gain within this same call.
        const vnl::Local voice = VNL_CALL_SCRIPT(hyphae_sound_play, kMiddle, true, 0);
        vnl::SetOn(s, var_middle_voice, voice);
        // Cleared even if no voice was obtained, so a strand that was muted at this moment stays
        // without a middle section.
        vnl::SetOn(s, var_middle_allowed, vnl::Bool(false));
        if (HasVoice(voice)) {
            const double len = Num(VNL_CALL(audio_sound_length, kMiddle));
            // The loop start is held to the first half of the clip and the loop end at least 0.1
            // seconds after it. A 3 second clip with start 0.4 and tail 0.5 loops from 0.4 to 2.5.
            const double loopStart = std::min(std::max(Vis(self, other, "hyphae_loop_start"), 0.0), len * 0.5);
            const double loopEnd = std::max(loopStart + 0.1, len - Vis(self, other, "hyphae_loop_tail"));
            VNL_CALL(audio_sound_loop_start, voice, loopStart);
            VNL_CALL(audio_sound_loop_end, voice, loopEnd);
        }
    }
    VNL_LINE(4);
    // Placed strands: the start and end clips follow the camera.
    if (vnl::Truth(vnl::GetOn(s, var_placed))) {
        // Same formula as in hyphae_sound_play, so the first update causes no jump in loudness.
        // Clips of unplaced strands keep the gain they started with.
        const double v = GlobalNum(var_volume_sfx) * Clamp01(Vis(self, other, "hyphae_volume") * g);
        SetPlayingGain(self, other, vnl::GetOn(s, var_start_voice), v);
        SetPlayingGain(self, other, vnl::GetOn(s, var_end_voice), v);
    }
    VNL_LINE(5);
    const double total = Num(vnl::GetOn(s, var_total));
    const double endAt = Num(vnl::GetOn(s, var_end_at));
    if (!vnl::Truth(vnl::GetOn(s, var_ended)) && HasVoice(vnl::GetOn(s, var_middle_voice))) {
        const double taperFrom = total * Vis(self, other, "hyphae_taper_from");
        // With total 200, a taper from 0.5 and the end at 180, frame 140 gives t = 40 / 80 = 0.5;
        // a taper_to of 0.2 then scales the middle by 0.6. The divisor is at least 1, which covers
        // a taper that starts at or after the end.
        const double t = Clamp01((f - taperFrom) / std::max(1.0, endAt - taperFrom));
        const double m = Vis(self, other, "hyphae_middle_volume") * Lerp(1, Vis(self, other, "hyphae_taper_to"), t) * g;
        Gain(self, other, vnl::GetOn(s, var_middle_voice), GlobalNum(var_volume_sfx) * Clamp01(m));
    }
    VNL_LINE(6);
    if (!vnl::Truth(vnl::GetOn(s, var_ended)) && vnl::GreaterEqual(at, vnl::GetOn(s, var_end_at))) {
        // Makes the end clip a single event and stops the taper block from setting the middle's
        // gain on later steps, which would break the fade begun below. If one call passes both
        // middle_at and end_at, the middle starts and begins to fade in that call.
        vnl::SetOn(s, var_ended, vnl::Bool(true));
        const vnl::Local middle = vnl::GetOn(s, var_middle_voice);
        if (HasVoice(middle)) {
            const double fadeFrames = Vis(self, other, "hyphae_middle_fade_frames");
            const double ff = std::isnan(fadeFrames) ? 1 : std::max(1.0, fadeFrames);
            // The fade is given in milliseconds but its end is kept in frames: 15 frames at 60 per
            // second are 250 ms, and fade_until is f + 15.
            VNL_CALL(audio_sound_gain, middle, 0, ff / Fps(self, other) * 1000);
            vnl::SetOn(s, var_fade_until, f + ff);
        }
        vnl::SetOn(s, var_end_voice, VNL_CALL_SCRIPT(hyphae_sound_play, vnl::GetOn(s, var_end_sound), false,
                                                     Vis(self, other, "hyphae_volume") * g));
    }
    VNL_LINE(7);
    if (vnl::Truth(vnl::GetOn(s, var_ended)) && HasVoice(vnl::GetOn(s, var_middle_voice)) &&
        vnl::GreaterEqual(at, vnl::GetOn(s, var_fade_until))) {
        // The middle loops and would go on silently after its fade, so it is stopped here; the -1
        // is what lets done become true.
        VNL_CALL(audio_stop_sound, vnl::GetOn(s, var_middle_voice));
        vnl::SetOn(s, var_middle_voice, -1);
    }
    VNL_LINE(8);
    // A placed strand stays active until its end clip is over, since the gain must keep following
    // the camera. An unplaced one is done as soon as it has ended and its middle is gone.
    const bool endPlaying = vnl::Truth(vnl::GetOn(s, var_placed)) && IsPlaying(self, other, vnl::GetOn(s, var_end_voice));
    vnl::SetOn(s, var_done, vnl::Bool(vnl::Truth(vnl::GetOn(s, var_ended)) &&
                                      !HasVoice(vnl::GetOn(s, var_middle_voice)) && !endPlaying));
    return result;
}

// Cuts a strand short. Only the looping middle has to be stopped by hand, and because done is set,
// later steps neither play the end clip nor adjust any gain. A value that is not a record is
// ignored.
VNL_SCRIPT(hyphae_sound_stop) {
    VNL_LINE(1);
    const vnl::Local s = vnl::Value(VNL_ARG(0));
    if (RValue_Kind(&s) != VALUE_OBJECT) return result;
    const vnl::Local middle = vnl::GetOn(s, var_middle_voice);
    if (HasVoice(middle)) {
        VNL_CALL(audio_stop_sound, middle);
        vnl::SetOn(s, var_middle_voice, -1);
    }
    // The start and end clips play out.
    vnl::SetOn(s, var_done, vnl::Bool(true));
    return result;
}

VNL_SCRIPT(hyphae_sound_play) {
    VNL_LINE(1);
    const double sfx = GlobalNum(var_volume_sfx);
    // Written so that a NaN volume also counts as muted. The -1 is what HasVoice takes as no
    // voice, so callers can store it directly.
    if (!(sfx > 0)) VNL_RETURN(-1);
    const vnl::Local voice = VNL_CALL(audio_play_sound, VNL_ARG(0), 5, vnl::Bool(vnl::Truth(VNL_ARG(1))));
    // The requested volume is clamped before the effects volume scales it: 1.4 at an effects
    // volume of 0.5 plays at 0.5.
    if (HasVoice(voice)) Gain(self, other, voice, sfx * Clamp01(Num(VNL_ARG(2))));
    VNL_RETURN(voice);
}

}  // namespace scr_audio
