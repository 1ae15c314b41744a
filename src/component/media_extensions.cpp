/*
 * Builds the extension list by walking the demuxers of the linked library, skipping those without
 * sound or picture, and adding a fixed table for demuxers that are present. Both sources pass
 * through the same splitting and lower-casing step, and duplicates are removed at the end. Nothing
 * is cached, so each call walks the library again.
 */
#include "media_extensions.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <sstream>
#include <string_view>

extern "C" {
#include <libavformat/avformat.h>
}

namespace vidmorph {

namespace {

// Demuxers that read files by content and declare no extension, with the
// extensions their files usually have.
struct UndeclaredExtensions {
    const char* Demuxer;
    // Comma-separated without spaces, as AddList does not trim.
    const char* Extensions;
};
constexpr UndeclaredExtensions kUndeclared[] = {
    {"mpegts", "ts,m2t,m2ts,mts"}, {"ogg", "oga,ogv,ogx,opus,spx"}, {"mpeg", "mpg,mpeg,vob,mod,vro"},
    {"mpegvideo", "m1v,m2v,mpv"},  {"asf", "asf,wma,wmv"},          {"rm", "rm,rmvb,ra"},
    {"wav", "wav"},                {"w64", "w64"},                  {"aiff", "aif,aiff,aifc"},
    {"au", "au,snd"},              {"caf", "caf"},                  {"wv", "wv"},
    {"amr", "amr"},                {"mxf", "mxf"},                  {"wtv", "wtv"},
    {"nuv", "nuv"},                {"ivf", "ivf"},                  {"gif", "gif"},
    {"swf", "swf"},                {"voc", "voc"},                  {"dsf", "dsf"},
};

// Finds the words anywhere in the text, not just as whole words. They must be given in lower case,
// since only the text is converted.
bool HasAny(std::string_view text, std::initializer_list<std::string_view> words) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return lower.find(w) != lower.npos; });
}

// Subtitles, captions and text pictures (ANSI art and the like).
bool CarriesNoMedia(const AVInputFormat& demuxer) {
    // A missing long name counts as empty text, which matches none of the words.
    return HasAny(demuxer.long_name ? demuxer.long_name : "", {"subtitle", "caption", "lyrics"}) ||
           HasAny(demuxer.name, {"tty", "idf", "adf", "bintext", "xbin", "sbg", "vobsub"});
}

// Empty items are dropped: "TS,,m2t" adds "ts" and "m2t".
void AddList(const char* list, std::vector<std::string>& extensions) {
    std::istringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
        std::transform(item.begin(), item.end(), item.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (!item.empty()) extensions.push_back(item);
    }
}

}  // namespace

std::vector<std::string> MediaFileExtensions() {
    std::vector<std::string> extensions;
    // Holds the library's place in the iteration; it must start as null.
    void* position = nullptr;
    while (const AVInputFormat* demuxer = av_demuxer_iterate(&position))
        if (demuxer->extensions && !CarriesNoMedia(*demuxer)) AddList(demuxer->extensions, extensions);
    // An entry counts only if the linked library has its demuxer, so a reduced build does not
    // offer files it cannot read.
    for (const UndeclaredExtensions& entry : kUndeclared)
        if (av_find_input_format(entry.Demuxer)) AddList(entry.Extensions, extensions);
    std::sort(extensions.begin(), extensions.end());
    // std::unique removes only neighbouring duplicates, so the sort has to come first.
    extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
    return extensions;
}

}  // namespace vidmorph
