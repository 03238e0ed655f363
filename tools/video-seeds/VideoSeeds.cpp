// Writes the media layer's fuzz seeds into a folder: the small lossless test
// videos with a stereo tone, a six-channel tone and no sound.
#include <cstdio>
#include <string>

#include "platform/mf/MF.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    if (!mf::LibrariesAvailable()) return 0;  // a build without FFmpeg has no seeds
    for (int channels : {0, 2, 6}) {
        mf::FixtureOptions o;
        o.audioChannels = channels;
        o.frames = 6;
        const std::string path = std::string(argv[1]) + "/video_" + std::to_string(channels) + ".mkv";
        if (!mf::WriteFixture(path.c_str(), o)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
