/*
 * Checks that the linked FFmpeg libraries have the major versions this program was built for and
 * offer the codecs and muxers it needs. BindCodecLibraries takes the libraries in a fixed order,
 * stops at the first failure and records the outcome in one process-wide state, whose mutex the
 * query functions lock too. Versions and entries are read through a TLibraryProbe, so a caller can
 * pass a different one. A successful bind holds until UnbindCodecLibraries; after a failed one the
 * next call checks again.
 */
#include "library_binding.h"

#include <cstdlib>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "log_levels.h"

namespace vidmorph {

namespace {

// The error outlives an unbind, which resets just the flag, so the reason for a failure can still
// be read afterwards.
struct LibraryState {
    bool bound = false;
    std::string error;
};

// m guards the other members. librariesBound is set after each library has passed, and is cleared
// together with their flags.
struct BindingState {
    std::mutex m;
    bool librariesBound = false;
    std::string bindError;
    std::array<LibraryState, CODEC_LIBRARY_COUNT> libraries;
};

// A local static is built on first use, in a thread-safe way, so the state is ready even for calls
// made during static initialisation.
BindingState& State() {
    static BindingState state;
    return state;
}

// The order decides which failure is reported when several libraries have one, and the order of
// the support listing.
constexpr std::array<TCodecLibrary, CODEC_LIBRARY_COUNT> kBindingOrder{
    TCodecLibrary::Codec, TCodecLibrary::Format, TCodecLibrary::Utility, TCodecLibrary::Scaling,
    TCodecLibrary::Resampling};

// The enumerator's value is the array index, so the values must run from 0 and stay below
// CODEC_LIBRARY_COUNT.
int IndexOf(TCodecLibrary library) { return static_cast<int>(library); }

// FFmpeg packs a version as major, minor and micro, with 8 bits for each of the last two: 0x3D1364
// gives "61.19.100".
std::string FormatVersion(unsigned v) {
    return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
}

// Checks one library: "loads" it (right major version), then finds its entries.
bool BindOne(TCodecLibrary library, bool versioned, const TLibraryProbe& probe, LibraryState& state) {
    const std::string fileName = LibraryFileName(library, versioned);
    const unsigned runtime = probe.RuntimeVersion(library);
    // The major version alone is compared, since FFmpeg keeps its binary interface compatible
    // within one.
    if ((runtime >> 16) != BuildMajorVersion(library)) {
        state.error = "Load libraray " + fileName + " error: version " + FormatVersion(runtime) +
                      " found, major version " + std::to_string(BuildMajorVersion(library)) + " required";
        return false;
    }
    if (!state.bound) {
        // The first entry not found ends the check, so the error names one entry even if more are
        // absent; DescribeCodecSupport lists them all.
        for (const TRequiredEntry& entry : RequiredEntries(library)) {
            if (!probe.HasEntry(library, entry)) {
                state.error = "Load function " + entry.Name + "@" + fileName + " error: no " + entry.Kind +
                              " of that name in this build";
                return false;
            }
        }
        state.bound = true;
    }
    // Drops the message of an earlier failed attempt.
    state.error.clear();
    return true;
}

// The caller must hold s.m. Error texts are kept on purpose of the query functions, which return
// them after a failed bind.
void UnbindLocked(BindingState& s) {
    s.librariesBound = false;
    for (LibraryState& l : s.libraries) l.bound = false;
}

}  // namespace

// The major version in the headers at compile time, to be compared with what the library reports
// at run time. 0 for a value outside the enumeration.
unsigned BuildMajorVersion(TCodecLibrary library) {
    switch (library) {
        case TCodecLibrary::Codec: return LIBAVCODEC_VERSION_MAJOR;
        case TCodecLibrary::Format: return LIBAVFORMAT_VERSION_MAJOR;
        case TCodecLibrary::Utility: return LIBAVUTIL_VERSION_MAJOR;
        case TCodecLibrary::Scaling: return LIBSWSCALE_VERSION_MAJOR;
        case TCodecLibrary::Resampling: return LIBSWRESAMPLE_VERSION_MAJOR;
    }
    return 0;
}

std::string LibraryDisplayName(TCodecLibrary library) {
    switch (library) {
        case TCodecLibrary::Codec: return "libavcodec";
        case TCodecLibrary::Format: return "libavformat";
        case TCodecLibrary::Utility: return "libavutil";
        case TCodecLibrary::Scaling: return "libswscale";
        case TCodecLibrary::Resampling: return "libswresample";
    }
    return {};
}

// With major version 61 the codec library gives "libavcodec.so.61", or "libavcodec.so" without the
// version. BindOne uses the name in its messages; no file is opened by it.
std::string LibraryFileName(TCodecLibrary library, bool versioned) {
    const std::string plain = LibraryDisplayName(library) + ".so";
    return versioned ? plain + "." + std::to_string(BuildMajorVersion(library)) : plain;
}

// The lists are built once and live as long as the program, so the returned reference stays valid.
// Libraries without a list get the empty one, and their version alone is checked.
const std::vector<TRequiredEntry>& RequiredEntries(TCodecLibrary library) {
    static const std::vector<TRequiredEntry> codec = [] {
        std::vector<TRequiredEntry> v;
        // Encoders the profiles name (historical names resolved).
        for (const char* name : {"mpeg4", "libx264", "libxvid", "h263", "wmv2", "libfaac", "libmp3lame", "libamr_nb",
                                 "mp2", "wmav2", "pcm_s16le"})
            v.push_back({"encoder", ResolveLegacyCodecName(name)});
        // Decoders of everything the catalogue writes, so outputs read back.
        for (const char* name : {"mpeg4", "h264", "h263", "wmv2", "aac", "mp3", "amrnb", "mp2", "wmav2", "pcm_s16le"})
            v.push_back({"decoder", name});
        return v;
    }();
    static const std::vector<TRequiredEntry> format = {
        {"muxer", "mp4"}, {"muxer", "ipod"}, {"muxer", "psp"}, {"muxer", "3gp"}, {"muxer", "3g2"},
        {"muxer", "avi"}, {"muxer", "asf"},  {"muxer", "mov"}, {"muxer", "mp3"}, {"muxer", "wav"}};
    static const std::vector<TRequiredEntry> none;
    switch (library) {
        case TCodecLibrary::Codec: return codec;
        case TCodecLibrary::Format: return format;
        default: return none;
    }
}

// Maps names no longer in use to their present ones and returns others unchanged; FindCodecId
// relies on that to see whether a second lookup is worthwhile.
std::string ResolveLegacyCodecName(const std::string& name) {
    if (name == "libfaac" || name == "mpeg4aac") return "aac";
    if (name == "libamr_nb") return "libopencore_amrnb";
    return name;
}

TLibraryProbe RealLibraryProbe() {
    TLibraryProbe probe;
    probe.RuntimeVersion = [](TCodecLibrary library) -> unsigned {
        switch (library) {
            case TCodecLibrary::Codec: return avcodec_version();
            case TCodecLibrary::Format: return avformat_version();
            case TCodecLibrary::Utility: return avutil_version();
            case TCodecLibrary::Scaling: return swscale_version();
            case TCodecLibrary::Resampling: return swresample_version();
        }
        return 0;
    };
    // The library argument is ignored, because FFmpeg looks codecs and muxers up in global tables.
    // A kind other than these three counts as not found, which makes a bind fail.
    probe.HasEntry = [](TCodecLibrary, const TRequiredEntry& entry) {
        if (entry.Kind == "encoder") return avcodec_find_encoder_by_name(entry.Name.c_str()) != nullptr;
        if (entry.Kind == "decoder") return avcodec_find_decoder_by_name(entry.Name.c_str()) != nullptr;
        if (entry.Kind == "muxer") return av_guess_format(entry.Name.c_str(), nullptr, nullptr) != nullptr;
        return false;
    };
    return probe;
}

bool BindCodecLibraries(const std::string& APath, bool AVersionedNames) {
    return BindCodecLibraries(APath, AVersionedNames, RealLibraryProbe());
}

// The lock is held for the whole check, so a second thread waits and then finds the result. Once
// bound, later calls return true at once, whatever arguments they bring.
bool BindCodecLibraries(const std::string& APath, bool AVersionedNames, const TLibraryProbe& probe) {
    BindingState& s = State();
    std::lock_guard lock(s.m);
    if (s.librariesBound) return true;
    s.bindError.clear();

    // The libraries are linked at build time: there is no search path to
    // set up, so APath changes neither the working directory nor PATH.
    (void)APath;
    bool ok = true;
    for (TCodecLibrary library : kBindingOrder) {
        LibraryState& state = s.libraries[IndexOf(library)];
        if (!BindOne(library, AVersionedNames, probe, state)) {
            // The failing library's message becomes the overall one; the libraries after it are
            // not checked.
            s.bindError = state.error;
            ok = false;
            break;
        }
    }

    if (ok) {
        s.librariesBound = true;
        // Takes over the library's current log level, translated to the engine's scale.
        CachedLogLevel.store(EngineLogLevel(av_log_get_level()));
        // SVT-AV1 writes its banner and settings straight to the error
        // stream, around the library's log: errors only, unless the user
        // set its level.
        setenv("SVT_LOG", "1", 0);
    } else {
        // All or nothing: libraries that passed before the failure lose their flag too.
        UnbindLocked(s);
    }
    return s.librariesBound;
}

// Clears the flags and unloads nothing; the next bind repeats the checks.
void UnbindCodecLibraries() {
    BindingState& s = State();
    std::lock_guard lock(s.m);
    UnbindLocked(s);
}

bool LibrariesBound() {
    BindingState& s = State();
    std::lock_guard lock(s.m);
    return s.librariesBound;
}

// Returns a copy made under the lock, so the caller's text cannot change with a later bind.
std::string BindError() {
    BindingState& s = State();
    std::lock_guard lock(s.m);
    return s.bindError;
}

bool LibraryBound(TCodecLibrary library) {
    BindingState& s = State();
    std::lock_guard lock(s.m);
    return s.libraries[IndexOf(library)].bound;
}

std::string LibraryError(TCodecLibrary library) {
    BindingState& s = State();
    std::lock_guard lock(s.m);
    return s.libraries[IndexOf(library)].error;
}

// Asks the real libraries directly and leaves the binding state alone, so it works before a bind
// and after a failed one.
std::vector<std::string> DescribeCodecSupport() {
    const TLibraryProbe probe = RealLibraryProbe();
    std::vector<std::string> lines;
    for (TCodecLibrary library : kBindingOrder) {
        const unsigned runtime = probe.RuntimeVersion(library);
        lines.push_back(LibraryDisplayName(library) + " " + FormatVersion(runtime) + " (built for " +
                        std::to_string(BuildMajorVersion(library)) + ".x)");
        for (const TRequiredEntry& entry : RequiredEntries(library)) {
            // snprintf cuts a longer line to 127 characters, so the buffer cannot overflow.
            char line[128];
            std::snprintf(line, sizeof line, "  %-8s %-20s %s", entry.Kind.c_str(), entry.Name.c_str(),
                          probe.HasEntry(library, entry) ? "available" : "missing");
            lines.emplace_back(line);
        }
    }
    return lines;
}

}  // namespace vidmorph
