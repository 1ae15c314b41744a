// Writes a few short sample media files into a folder, for pictures of the
// main window: app_sample_media FOLDER [SECONDS]
// (SECONDS: the length of the first clip, 6 by default; a longer one keeps a
// batch busy long enough to be seen at work).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "media_fixture.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER [SECONDS]\n", argv[0]);
        return 2;
    }
    using vidmorph::fixtures::MakeMediaFile;
    using vidmorph::fixtures::MediaSpec;
    const std::string folder = argv[1];
    const double seconds = argc == 3 ? std::atof(argv[2]) : 6;
    try {
        MakeMediaFile(folder + "/holiday.mp4", MediaSpec{.videoCodec = "mpeg4",
                                                         .width = 640,
                                                         .height = 480,
                                                         .frameRate = {30000, 1001},
                                                         .audioCodec = "aac",
                                                         .seconds = seconds > 0 ? seconds : 6});
        MakeMediaFile(folder + "/interview.avi",
                      MediaSpec{.container = "avi", .videoCodec = "mpeg4", .audioCodec = "libmp3lame", .seconds = 4});
        MakeMediaFile(folder + "/theme song.mp3", MediaSpec{.audioCodec = "libmp3lame", .seconds = 8});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
