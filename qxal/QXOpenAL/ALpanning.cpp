/*
 * Works out, for the device's format, how loud each speaker is at each panning position and in
 * which order the channels are stored. BuildPanningTables starts from a built-in list of speakers
 * sorted by angle, lets the configuration move them, and places each position between two
 * neighbouring speakers. While it runs, ChannelOrder holds the speakers by angle; SetChannelLayout
 * then puts the output order in its place, so it has to come last.
 */
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qxal/Audio_Platform.h"
#include "qxal/QXOpenAL/ALCdevice.h"

namespace al_panning {

constexpr float kPi = 3.14159265358979323846f;

struct SpeakerAt {
    int32_t speaker;
    int32_t degrees;
};

// Speakers are listed by ascending angle in degrees, negative to the left, because the search for
// neighbours relies on it. Only the first panning entries take part in panning; LFE stands behind
// them, so 5.1 has 6 channels but 5 to pan.
struct Layout {
    ALenum formats[3];
    int32_t channels;
    int32_t panning;
    SpeakerAt list[AL_SPEAKER_COUNT];
};

constexpr Layout kLayouts[] = {
    {{AL_FORMAT_MONO8, AL_FORMAT_MONO16, AL_FORMAT_MONO_FLOAT32}, 1, 1, {{FRONT_CENTER, 0}}},
    {{AL_FORMAT_STEREO8, AL_FORMAT_STEREO16, AL_FORMAT_STEREO_FLOAT32}, 2, 2, {{FRONT_LEFT, -90}, {FRONT_RIGHT, 90}}},
    {{AL_FORMAT_QUAD8, AL_FORMAT_QUAD16, AL_FORMAT_QUAD32},
     4,
     4,
     {{BACK_LEFT, -135}, {FRONT_LEFT, -45}, {FRONT_RIGHT, 45}, {BACK_RIGHT, 135}}},
    {{AL_FORMAT_51CHN8, AL_FORMAT_51CHN16, AL_FORMAT_51CHN32},
     6,
     5,
     {{BACK_LEFT, -110}, {FRONT_LEFT, -30}, {FRONT_CENTER, 0}, {FRONT_RIGHT, 30}, {BACK_RIGHT, 110}, {LFE, 0}}},
    {{AL_FORMAT_61CHN8, AL_FORMAT_61CHN16, AL_FORMAT_61CHN32},
     7,
     6,
     {{SIDE_LEFT, -90},
      {FRONT_LEFT, -30},
      {FRONT_CENTER, 0},
      {FRONT_RIGHT, 30},
      {SIDE_RIGHT, 90},
      {BACK_CENTER, 180},
      {LFE, 0}}},
    {{AL_FORMAT_71CHN8, AL_FORMAT_71CHN16, AL_FORMAT_71CHN32},
     8,
     7,
     {{BACK_LEFT, -150},
      {SIDE_LEFT, -90},
      {FRONT_LEFT, -30},
      {FRONT_CENTER, 0},
      {FRONT_RIGHT, 30},
      {SIDE_RIGHT, 90},
      {BACK_RIGHT, 150},
      {LFE, 0}}},
};

// Null for a format in no row; BuildPanningTables then leaves its gains at 0.
const Layout* FindLayout(ALenum format) {
    for (const Layout& layout : kLayouts)
        for (ALenum f : layout.formats)
            if (f == format) return &layout;
    return nullptr;
}

float Radians(long degrees) { return float(degrees) * kPi / 180.0f; }

// The direction of panning position p: front, right, back, left, front again.
float PositionAngle(int32_t p) {
    // Each quarter turn spans 128 positions: p = 64 gives atan(64 / 64) = 45 degrees, p = 320
    // gives 45 - 180 = -135. p must stay below 512, where the last divisor would be 0.
    const double pi = 3.14159265358979323846;
    if (p < 128) return float(std::atan(double(p) / double(128 - p)));
    if (p < 256) return float(pi / 2 + std::atan(double(p - 128) / double(256 - p)));
    if (p < 384) return float(std::atan(double(p - 256) / double(384 - p)) - pi);
    return float(std::atan(double(p - 384) / double(512 - p)) - pi / 2);
}

struct SpeakerName {
    const char* shortName;
    const char* longName;
    int32_t speaker;
};
constexpr SpeakerName kNames[] = {
    {"fl", "front-left", FRONT_LEFT},  {"fr", "front-right", FRONT_RIGHT}, {"fc", "front-center", FRONT_CENTER},
    {"bl", "back-left", BACK_LEFT},    {"br", "back-right", BACK_RIGHT},   {"bc", "back-center", BACK_CENTER},
    {"sl", "side-left", SIDE_LEFT},    {"sr", "side-right", SIDE_RIGHT},
};

// Matches the whole name, case included. LFE has no name here, so the configuration can't give it
// an angle.
int32_t SpeakerByName(const char* name) {
    for (const SpeakerName& n : kNames)
        if (std::strcmp(name, n.shortName) == 0 || std::strcmp(name, n.longName) == 0) return n.speaker;
    return -1;
}

// Handles one name=degrees entry and cuts it up in place: "fl = -45" becomes the name "fl" and the
// value "-45", which sets that speaker's slot to -0.785 radians. An unknown name or an angle out
// of range changes nothing, and a speaker the layout lacks is dropped without a log line.
void ApplyEntry(const char* key, char* entry, float* angles, int32_t* speakers, int32_t count) {
    char* sign = std::strchr(entry, '=');
    if (!sign || sign == entry) return;
    char* nameEnd = sign;
    while (nameEnd > entry && std::isspace(static_cast<unsigned char>(nameEnd[-1]))) --nameEnd;
    *nameEnd = 0;
    const char* value = sign + 1;
    while (*value && std::isspace(static_cast<unsigned char>(*value))) ++value;
    const int32_t speaker = SpeakerByName(entry);
    if (speaker < 0) {
        Audio_Log(3, "Unknown speaker for %s: \"%s\"\n", key, entry);
        return;
    }
    int32_t slot = -1;
    for (int32_t i = 0; i < count && slot < 0; ++i)
        if (speakers[i] == speaker) slot = i;
    if (slot < 0) return;
    const long degrees = std::strtol(value, nullptr, 10);
    if (degrees < -180 || degrees > 180) {
        Audio_Log(3, "Invalid angle for speaker \"%s\": %ld\n", entry, degrees);
        return;
    }
    angles[slot] = Radians(degrees);
}

}  // namespace al_panning

void ParseSpeakerLayout(const char* key, float* angles, int32_t* speakers, int32_t count) {
    ParseSpeakerLayoutText(key, QueryConfigText(nullptr, key, ""), angles, speakers, count);
}

void ParseSpeakerLayoutText(const char* key, const char* text, float* angles, int32_t* speakers, int32_t count) {
    if (!text || !text[0] || !angles || !speakers) return;
    if (!key) key = "";
    if (count > AL_SPEAKER_COUNT) count = AL_SPEAKER_COUNT;
    char buffer[256];
    // strncpy writes no terminator when the text fills the space, hence the 0 set by hand; only
    // the first 255 characters count.
    std::strncpy(buffer, text, sizeof buffer - 1);
    buffer[sizeof buffer - 1] = 0;
    char* at = buffer;
    while (*at) {
        while (*at == ',' || std::isspace(static_cast<unsigned char>(*at))) ++at;
        if (!*at) break;
        char* end = std::strchr(at, ',');
        if (end) *end = 0;
        al_panning::ApplyEntry(key, at, angles, speakers, count);
        if (!end) break;
        at = end + 1;
    }
    // Ascending by angle; on ties the first stays first.
    for (int32_t i = 0; i < count; ++i) {
        int32_t smallest = i;
        for (int32_t j = i + 1; j < count; ++j)
            if (angles[j] < angles[smallest]) smallest = j;
        if (smallest == i) continue;
        // Angle and speaker move together, as slot i of both arrays describes one speaker.
        const float a = angles[i];
        angles[i] = angles[smallest];
        angles[smallest] = a;
        const int32_t s = speakers[i];
        speakers[i] = speakers[smallest];
        speakers[smallest] = s;
    }
}

void BuildPanningTables(ALCdevice_struct* device) {
    if (!device) return;
    float angles[AL_SPEAKER_COUNT] = {};
    int32_t panning = 0;
    if (const al_panning::Layout* layout = al_panning::FindLayout(device->Format)) {
        device->NumChan = layout->channels;
        for (int32_t i = 0; i < AL_SPEAKER_COUNT; ++i) {
            // This is angle order for now, and the gains below are indexed by speaker, not by
            // output channel.
            device->ChannelOrder[i] = i < layout->channels ? layout->list[i].speaker : 0;
            angles[i] = i < layout->channels ? al_panning::Radians(layout->list[i].degrees) : 0.0f;
        }
        panning = layout->panning;
        if (layout->channels > 1) ParseSpeakerLayout("layout", angles, device->ChannelOrder, device->NumChan);
    }
    const int32_t* speakers = device->ChannelOrder;
    const float twoPi = 2.0f * al_panning::kPi;
    for (int32_t p = 0; p < AL_PANNING_POSITIONS; ++p) {
        float* gains = device->PanningLUT[p];
        for (int32_t s = 0; s < AL_SPEAKER_COUNT; ++s) gains[s] = 0.0f;
        if (panning == 1) {
            gains[speakers[0]] = 1.0f;
            continue;
        }
        if (panning < 2) continue;
        float theta = al_panning::PositionAngle(p);
        bool placed = false;
        for (int32_t i = 0; i + 1 < panning && !placed; ++i) {
            // The upper end is excluded, so two speakers at equal angles form no pair, which keeps
            // the divisor above 0. In quad, position 0 lies between -45 and 45: alpha is 45
            // degrees and both gains are 0.707. Cosine and sine keep the sum of the squares at 1.
            if (angles[i] <= theta && theta < angles[i + 1]) {
                const float alpha = (theta - angles[i]) * (al_panning::kPi / 2) / (angles[i + 1] - angles[i]);
                gains[speakers[i]] = std::cos(alpha);
                gains[speakers[i + 1]] = std::sin(alpha);
                placed = true;
            }
        }
        if (placed) continue;
        // Positions outside the sorted range fall between the last speaker and the first, across
        // the back. In quad, position 256 is -180, becomes 180, and with a span of -135 + 360 -
        // 135 = 90 gets alpha 45 degrees, so both back speakers get 0.707.
        if (theta < angles[0]) theta += twoPi;
        // A layout with the last speaker a full turn after the first has no
        // wrap segment: its position stays on the last speaker.
        const float span = angles[0] + twoPi - angles[panning - 1];
        const float alpha = span > 0.0f ? (theta - angles[panning - 1]) * (al_panning::kPi / 2) / span : 0.0f;
        gains[speakers[panning - 1]] = std::cos(alpha);
        gains[speakers[0]] = std::sin(alpha);
    }
    device->SetChannelLayout();
}

// Formats outside these groups, such as mono and stereo, keep the order they have.
void ALCdevice_struct::SetChannelLayout() {
    static constexpr struct {
        ALenum first;  // the 8-bit format of the group; 16-bit and float follow it
        int32_t channels;
        int32_t order[8];
    } kOrders[] = {
        {AL_FORMAT_QUAD8, 4, {FRONT_LEFT, FRONT_RIGHT, BACK_LEFT, BACK_RIGHT}},
        {AL_FORMAT_51CHN8, 6, {FRONT_LEFT, FRONT_RIGHT, FRONT_CENTER, LFE, BACK_LEFT, BACK_RIGHT}},
        {AL_FORMAT_61CHN8, 7, {FRONT_LEFT, FRONT_RIGHT, FRONT_CENTER, LFE, BACK_CENTER, SIDE_LEFT, SIDE_RIGHT}},
        {AL_FORMAT_71CHN8, 8,
         {FRONT_LEFT, FRONT_RIGHT, FRONT_CENTER, LFE, BACK_LEFT, BACK_RIGHT, SIDE_LEFT, SIDE_RIGHT}},
    };
    for (const auto& entry : kOrders) {
        if (Format < entry.first || Format > entry.first + 2) continue;
        for (int32_t i = 0; i < entry.channels; ++i) ChannelOrder[i] = entry.order[i];
        return;
    }
}
