// Why a conversion ended: one code from where it happened (the input, the
// output, an encoder, the worker that ran it) to every front end, beside
// the engine's own words. Front ends act on the code, never on the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vidmorph {

enum class TEndReason {
    Done,               // converted
    Stopped,            // the user stopped it
    NotStarted,         // a stop came before its turn
    InputMissing,       // no file of that name
    InputEmpty,         // a file of no bytes
    InputUnreadable,    // no media the libraries can read (unknown, damaged)
    OutputExists,       // the output's name is taken and may not be written over
    OutputNotWritable,  // the output's folder is missing or may not be written
    NoSpace,            // the disk (or the user's quota) is full
    EncoderFailed,      // an encoder would not open or failed
    JobRefused,         // the job asks for what cannot be done (an unknown codec, format, option)
    LibrariesMissing,   // the codec libraries are not there
    Crashed,            // the worker process ended without an end
    NoProgress,         // the worker made no progress for too long
    OutOfMemory,        // the worker took more memory than its bound
    Failed,             // any other failure
};

// The code's name in the worker protocol, the saved queue and --json
// ("done", "no-space", ...).
std::string_view EndReasonName(TEndReason AReason);
// The reason of a name; nullopt for a name no reason has.
std::optional<TEndReason> EndReasonOfName(std::string_view AName);

// The reason of a library or system error (AVERROR) met while writing an
// output: a full disk, a folder that may not be written, a taken name.
TEndReason OutputErrorReason(int AError);
// The reason of an error met while opening input AFileName: missing,
// empty, or unreadable.
TEndReason InputErrorReason(const std::string& AFileName, int AError);

}  // namespace vidmorph
