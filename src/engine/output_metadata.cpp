// What an output keeps of its source's description: title, dates and the
// other descriptive tags, and chapters. Technical tags (brands, encoder) are
// the muxer's own and stay out.
#include <algorithm>
#include <cctype>
#include <string>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include "engine.h"

namespace vidmorph {

namespace {

constexpr const char* kDescriptiveKeys[] = {"title",  "artist", "album_artist", "album",         "composer",
                                            "genre",  "date",   "creation_time", "comment",      "description",
                                            "copyright", "track", "disc",         "year",         "show",
                                            "episode_id", "network", "lyrics",     "performer",   "publisher"};

bool IsLocationKey(std::string key) {
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key.find("location") != std::string::npos;
}

// A copy of `c` from `start` to `end` (its time base) at the end of the
// output's chapters; the output's context frees it.
void AddChapter(AVFormatContext& AOutput, const AVChapter& c, int64_t start, int64_t end) {
    auto* copy = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (!copy) throw std::bad_alloc();
    copy->id = c.id;
    copy->time_base = c.time_base;
    copy->start = start;
    copy->end = end;
    int count = static_cast<int>(AOutput.nb_chapters);
    if (av_dict_copy(&copy->metadata, c.metadata, 0) < 0 || av_dynarray_add_nofree(&AOutput.chapters, &count, copy) < 0) {
        av_dict_free(&copy->metadata);
        av_free(copy);
        throw std::bad_alloc();
    }
    AOutput.nb_chapters = static_cast<unsigned>(count);
}

}  // namespace

void TCustomFFmpeg::CarrySourceMetadata(const AVFormatContext& Source, int64_t StartedAt,
                                        AVFormatContext& Output) const {
    for (const char* key : kDescriptiveKeys)
        if (const AVDictionaryEntry* e = av_dict_get(Source.metadata, key, nullptr, 0))
            av_dict_set(&Output.metadata, key, e->value, AV_DICT_DONT_OVERWRITE);
    if (KeepLocation) {
        const AVDictionaryEntry* e = nullptr;
        while ((e = av_dict_get(Source.metadata, "", e, AV_DICT_IGNORE_SUFFIX)))
            if (IsLocationKey(e->key)) av_dict_set(&Output.metadata, e->key, e->value, AV_DICT_DONT_OVERWRITE);
    }

    // Chapters on the output's clock: what the start cut off goes, what
    // begins past the end goes, the rest is cut to fit.
    if (Output.nb_chapters > 0) return;
    const int64_t end = RecordingTime;  // µs of output, INT64_MAX without a limit
    for (unsigned i = 0; i < Source.nb_chapters; ++i) {
        const AVChapter& c = *Source.chapters[i];
        const int64_t origin = av_rescale_q(StartedAt, AV_TIME_BASE_Q, c.time_base);
        const int64_t limit = end == INT64_MAX ? INT64_MAX : origin + av_rescale_q(end, AV_TIME_BASE_Q, c.time_base);
        const int64_t from = std::max(c.start, origin), to = std::min(c.end, limit);
        if (to <= from) continue;
        AddChapter(Output, c, from - origin, to - origin);
    }
}

}  // namespace vidmorph
