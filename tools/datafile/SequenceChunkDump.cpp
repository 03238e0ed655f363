/*
 * Decodes ACRV and SEQN chunks from a file image and prints them as indented lines through the
 * caller's callbacks. Each entry point reads the offset table, then moves one shared cursor to
 * each record in turn and lets the walk's methods consume it field by field. The first read that
 * does not fit reports an error and sets a flag that turns later reads into zeros, so loops end
 * quickly; the flag is cleared for the next record. Tracks are collected across all sequences, and
 * their links are printed last, when the full list is known.
 */
#include "tools/datafile/SequenceChunkDump.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/datafile/SequenceChunkWriter.h"

namespace datafile {

namespace {

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 511 characters is cut, since vsnprintf keeps the last byte of the buffer for the
// terminator.
std::string Format(const char* fmt, ...) {
    char text[512];
    va_list a;
    va_start(a, fmt);
    std::vsnprintf(text, sizeof text, fmt, a);
    va_end(a);
    return text;
}

// A walk over a chunk that stops at the first read outside it.
struct Walk {
    // The image pointer and image size, not those of the chunk: pos and end are offsets into the
    // same image, and text references may point outside the chunk.
    const uint8_t* d;
    uint64_t n;
    uint64_t pos;
    uint64_t end;
    const SequenceDumpOutput& out;
    const char* chunk;
    bool bad = false;
    // Serves both as the indent of printed lines and as the nesting level that Track limits.
    int depth = 0;

    struct TrackInfo {
        int32_t kind;
        std::string name;
        // Wider than the u32 in the file, so that -1 cannot collide with a stored id.
        int64_t link;  // file link id, -1 none
    };
    std::vector<TrackInfo> tracks;

    // Testing pos <= end first keeps end - pos from wrapping around. Once bad is set it fails
    // silently, so one damaged record gives one message from here.
    bool Need(uint64_t len, const char* what) {
        if (bad) return false;
        if (pos <= end && len <= end - pos) return true;
        out.error(Format("%s: %s at %llu runs past the end of the chunk", chunk, what, (unsigned long long)pos));
        bad = true;
        return false;
    }
    uint32_t U32(const char* what) {
        if (!Need(4, what)) return 0;
        uint32_t v;
        std::memcpy(&v, d + pos, 4);
        pos += 4;
        return v;
    }
    int32_t I32(const char* what) { return int32_t(U32(what)); }
    float F32(const char* what) {
        const uint32_t u = U32(what);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    // Checks a count before it drives a loop; min is the smallest size of one element in bytes.
    // With 40 bytes left and min 16, a count of 2 passes (32) and 3 is refused (48). Elements may
    // be longer than min, so their own reads are still checked.
    bool Count(int32_t n, uint64_t min, const char* what) {
        if (bad) return false;
        if (n < 0 || uint64_t(n) * min > end - pos) {
            out.error(Format("%s: %s %d does not fit in the chunk", chunk, what, n));
            bad = true;
            return false;
        }
        return true;
    }
    std::string Text(const char* what) {
        const uint32_t ref = U32(what);
        if (bad) return "";
        return out.text(ref, what);
    }
    // Model names are raw texts (compared, not printed through the table).
    std::string RawText(uint32_t ref) {
        if (ref == 0 || ref >= n) return "";
        // The terminator is looked for within the image before the string is built, because the
        // constructor reads up to a zero byte.
        const void* nul = std::memchr(d + ref, 0, size_t(n - ref));
        if (nul == nullptr) return "";
        return std::string(reinterpret_cast<const char*>(d + ref));
    }
    void Line(const std::string& s) { out.line(depth, s); }

    void Curve(bool named) {
        // A curve of the ACRV chunk starts with a name and one more word; an embedded one has a
        // single word there. The channels that follow are laid out alike.
        if (named) {
            const std::string name = Text("curve name");
            U32("curve");
            Line("curve " + name);
        } else {
            U32("embedded curve");
        }
        const int32_t channels = I32("channel count");
        if (!Count(channels, 16, "channel count")) return;
        ++depth;
        for (int32_t i = 0; i < channels && !bad; ++i) {
            const std::string name = Text("channel name");
            const int32_t type = I32("channel"), iterations = I32("channel"), points = I32("point count");
            if (!Count(points, 24, "point count")) break;
            Line(Format("channel %s type %d iterations %d points %d", name.c_str(), type, iterations, points));
            // Points are skipped, not decoded: 3 points move the cursor 72 bytes. Count has
            // already shown that they fit.
            pos += uint64_t(points) * 24;
        }
        --depth;
    }

    void Keyframes(const char* what, int32_t kind) {
        const int32_t count = I32("keyframe count");
        // 20 bytes are the five words each keyframe starts with, before its channels.
        if (!Count(count, 20, "keyframe count")) return;
        Line(Format("%s %d", what, count));
        ++depth;
        for (int32_t k = 0; k < count && !bad; ++k) {
            const float frame = F32("keyframe"), length = F32("keyframe");
            const uint32_t stretch = U32("keyframe"), disabled = U32("keyframe");
            const int32_t channels = I32("channel count");
            if (!Count(channels, 8, "channel count")) break;
            std::string line = Format("at %g length %g%s%s:", double(frame), double(length), stretch ? " stretch" : "",
                                      disabled ? " disabled" : "");
            // The line is printed after its channels are read, so the lines of an embedded curve
            // appear above the keyframe that holds it.
            for (int32_t c = 0; c < channels && !bad; ++c) line += " " + Channel(kind);
            Line(line);
        }
        --depth;
    }

    // One channel record; kind -1 message, -2 moment.
    std::string Channel(int32_t kind) {
        const int32_t channel = I32("channel");
        std::string s = Format("[%d]", channel);
        // The kind alone decides how many words the record has. A case that reads too few or too
        // many would misplace everything after it.
        switch (kind) {
            case -1: {
                const int32_t n = I32("message count");
                if (!Count(n, 4, "message count")) return s;
                for (int32_t m = 0; m < n && !bad; ++m) s += " " + Text("message");
                return s;
            }
            case -2: {
                const int32_t n = I32("event count");
                if (n > 0) s += " " + Text("moment name");
                return s;
            }
            case 2: {
                // Reading into variables first fixes the file order; as arguments of one call, the
                // reads could run in any order.
                const int32_t sound = I32("key"), emitter = I32("key"), mode = I32("key");
                return s + Format(" sound %d emitter %d mode %d", sound, emitter, mode);
            }
            case 3:
            case 4:
            case 19: {
                // Kept as raw bits because kind 4 prints them as a hex colour, while 3 and 19
                // reinterpret them as a float.
                const uint32_t v = U32("key");
                float f;
                std::memcpy(&f, &v, 4);
                const int32_t flag = I32("key"), curve = I32("key");
                s += kind == 4 ? Format(" colour 0x%08x", v) : Format(" value %g", double(f));
                if (curve >= 0) s += Format(" curve %d", curve);
                // A nonzero flag means a whole curve follows inline. It has to be walked even if
                // only to bring the cursor to the next channel.
                if (flag != 0) {
                    s += " embedded curve";
                    ++depth;
                    Curve(false);
                    --depth;
                }
                return s;
            }
            // Only the low byte counts: 0x100 prints as false.
            case 5: return s + Format(" %s", (U32("key") & 0xFF) != 0 ? "true" : "false");
            case 6: return s + " " + Text("string value");
            case 17: {
                const std::string text = Text("text");
                const uint32_t wrap = U32("key");
                const int32_t align = I32("key"), font = I32("key"), mode = I32("key"), origin = I32("key");
                return s + Format(" %s wrap %u alignment 0x%x font %d wrap mode %d origin %d", text.c_str(), wrap, align,
                                  font, mode, origin);
            }
            default: return s + Format(" index %d", I32("key"));
        }
    }

    void Track() {
        // Bounds the recursion. Top-level tracks run at depth 1 and each level adds one, so 64
        // levels are accepted.
        if (depth > 64) {
            out.error(Format("%s: sub-tracks nest deeper than 64", chunk));
            bad = true;
            return;
        }
        const uint32_t modelRef = U32("track");
        const std::string name = Text("track name");
        const int32_t subType = I32("track");
        const uint32_t traits = U32("track"), creationOnly = U32("track");
        const int32_t tags = I32("tag count"), resources = I32("resource count"), subs = I32("sub-track count");
        if (bad) return;
        const std::string model = RawText(modelRef);
        const int32_t kind = SequenceModelKind(model);
        // The ordinal is the number that links refer to. A track is added before its sub-tracks,
        // so a first track with two children takes 0, the children 1 and 2, and the next track 3.
        // An index also stays valid when the vector grows, unlike a reference.
        const size_t ordinal = tracks.size();
        tracks.push_back({kind, name, -1});
        Line(Format("track %zu %s (%s, kind %d) subType %d traits %u%s", ordinal, name.c_str(),
                    model.empty() ? "no model" : model.c_str(), kind, subType, traits,
                    creationOnly ? " creation-only" : ""));
        // Without a known kind the keyframe layout cannot be chosen, so the walk of this sequence
        // ends here.
        if (kind == 0) {
            out.error(Format("%s: track %zu: unknown model name; the runner refuses the chunk", chunk, ordinal));
            bad = true;
            return;
        }
        if (!Count(tags, 4, "tag count") || !Count(resources, 4, "resource count") || !Count(subs, 32, "sub-track count"))
            return;
        ++depth;
        for (int32_t i = 0; i < tags && !bad; ++i) {
            const uint32_t type = U32("tag");
            if (type == 0) {
                // A link tag has an extra word, the target's id; other tags are the type word
                // alone. With several link tags the last one is kept.
                tracks[ordinal].link = U32("link tag");
            } else {
                Line(type == 1 ? "tag invisible" : type == 2 ? "tag disable" : Format("tag %u (makes no tag)", type));
            }
        }
        for (int32_t i = 0; i < resources && !bad; ++i) {
            const uint32_t ref = U32("resource");
            // An embedded curve follows its type name directly, whereas other resources are just
            // the reference.
            if (RawText(ref) == "VNAnimCurve") {
                Line("resource curve");
                ++depth;
                Curve(false);
                --depth;
            } else {
                Line("resource " + out.text(ref, "resource type"));
            }
        }
        // Sub-tracks are stored before the parent's own keyframes, so the recursion must finish
        // first.
        for (int32_t i = 0; i < subs && !bad; ++i) Track();
        if (!bad && (kind < 8 || kind > 11)) {
            // Rounds the image offset up to a multiple of 4: 13 becomes 16, and 16 stays. If this
            // passes the end, the next read reports it.
            pos = (pos + 3) & ~uint64_t(3);
            if (kind == 3 || kind == 4 || kind == 19) Line(Format("interpolation %u", U32("interpolation")));
            Keyframes("keyframes", kind);
        }
        --depth;
    }

    void Links() {
        for (size_t i = 0; i < tracks.size(); ++i) {
            const int64_t link = tracks[i].link;
            if (link < 0) continue;
            // A link counts as resolved only if its target exists, is another track and has the
            // same kind. With 4 tracks, a link to 5 is unresolved.
            const bool resolved = uint64_t(link) < tracks.size() && uint64_t(link) != i &&
                                  tracks[size_t(link)].kind == tracks[i].kind;
            out.line(0, Format("link: track %zu %s -> track %lld%s", i, tracks[i].name.c_str(), (long long)link,
                               resolved ? "" : " (unresolved: dropped by the runner)"));
        }
    }
};

bool Table(Walk& w, std::vector<uint32_t>& offsets) {
    w.U32("header");
    const int32_t n = w.I32("entry count");
    if (!w.Count(n, 4, "entry count")) return false;
    // Zero offsets are kept, so positions in the list match entry numbers.
    for (int32_t i = 0; i < n; ++i) offsets.push_back(w.U32("offset table"));
    return !w.bad;
}

}  // namespace

void DumpAnimCurveChunk(const uint8_t* image, uint64_t size, uint64_t body, uint64_t end, const SequenceDumpOutput& out) {
    Walk w{image, size, body, end, out, "ACRV", false, 0, {}};
    std::vector<uint32_t> offsets;
    if (!Table(w, offsets)) return;
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (offsets[i] == 0) {
            out.line(0, Format("[%zu] empty", i));
            continue;
        }
        // Table offsets count from the start of the image, so they are compared with body and end
        // directly.
        if (offsets[i] < body || offsets[i] >= end) {
            out.error(Format("ACRV: curve %zu: offset %u lies outside the chunk", i, offsets[i]));
            continue;
        }
        // Each record has its own offset, so damage in one does not stop the next from being read.
        w.bad = false;
        w.pos = offsets[i];
        out.line(0, Format("[%zu]", i));
        w.depth = 1;
        w.Curve(true);
    }
}

void DumpSequenceChunk(const uint8_t* image, uint64_t size, uint64_t body, uint64_t end, const SequenceDumpOutput& out) {
    Walk w{image, size, body, end, out, "SEQN", false, 0, {}};
    std::vector<uint32_t> offsets;
    if (!Table(w, offsets)) return;
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (offsets[i] == 0) {
            out.line(0, Format("[%zu] empty", i));
            continue;
        }
        if (offsets[i] < body || offsets[i] >= end) {
            out.error(Format("SEQN: sequence %zu: offset %u lies outside the chunk", i, offsets[i]));
            continue;
        }
        w.bad = false;
        w.pos = offsets[i];
        w.depth = 0;
        const std::string name = w.Text("sequence name");
        const int32_t mode = w.I32("sequence");
        const float speed = w.F32("sequence");
        const int32_t speedType = w.I32("sequence");
        const float length = w.F32("sequence");
        const int32_t x = w.I32("sequence"), y = w.I32("sequence");
        const float volume = w.F32("sequence");
        // Two words are read without being printed, to bring the cursor to the messages.
        w.U32("sequence");
        w.U32("sequence");
        if (w.bad) continue;
        out.line(0, Format("[%zu] %s mode %d speed %g type %d length %g origin (%d, %d) volume %g", i, name.c_str(), mode,
                           double(speed), speedType, double(length), x, y, double(volume)));
        w.depth = 1;
        w.Keyframes("messages", -1);
        const int32_t tracks = w.I32("track count");
        if (!w.Count(tracks, 32, "track count")) continue;
        w.Line(Format("tracks %d", tracks));
        for (int32_t t = 0; t < tracks && !w.bad; ++t) w.Track();
        const int32_t events = w.I32("event-script count");
        if (!w.Count(events, 8, "event-script count")) continue;
        for (int32_t e = 0; e < events && !w.bad; ++e) {
            const int32_t kind = w.I32("event script");
            w.Line(Format("event %d: %s", kind, w.Text("event script name").c_str()));
        }
        // After a failed read this prints nothing, because Count refuses while bad is set.
        w.Keyframes("moments", -2);
    }
    // Runs once after the loop because a link may point to a later track, and numbering continues
    // from one sequence to the next.
    w.Links();
}

}  // namespace datafile
