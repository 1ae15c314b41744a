// Where the bytes of one output file go while it is written, and what becomes
// of them when the output is closed.
#pragma once

#include <string>

namespace vidmorph {

// A local path (whatever characters it holds; see io_names.h) that names
// nothing yet is created here, exclusively (so it is the engine's to
// remove). An existing regular file is not touched while the conversion
// runs: the bytes go to a temporary file beside it, ".NAME.vidmorph-XXXXXX"
// with the original's permissions, which replaces it only when the
// conversion finishes. A symbolic link at the name is never written
// through while creating; it is followed to replace the file it names only
// when that is a regular file and the link is the user's own (in a shared
// folder, another user's link must not choose where we write); any other
// link is itself replaced by the new file, its target untouched. Anything
// else (a device, a FIFO, a network address, a format that opens its own
// files) is written as it is and never renamed or removed.
//
// A target not settled with Keep or KeepPartial is discarded when it is
// destroyed: the file it created or its temporary file is removed.
class TOutputTarget {
public:
    // Nothing is created, renamed or removed (a format that writes no file).
    TOutputTarget() = default;
    ~TOutputTarget();
    TOutputTarget(TOutputTarget&& other) noexcept;
    TOutputTarget& operator=(TOutputTarget&& other) noexcept;
    TOutputTarget(const TOutputTarget&) = delete;
    TOutputTarget& operator=(const TOutputTarget&) = delete;

    // Sets up the output named Url (as the user gave it) for writing.
    // Raises FFMpegException when no temporary file can be made beside an
    // existing file, or, with ANoOverwrite, when something of that name
    // exists ("Could not open 'NAME': File exists").
    static TOutputTarget For(const std::string& Url, bool ANoOverwrite = false);

    // What to hand to avio_open.
    const std::string& WriteUrl() const { return writeUrl_; }

    // Call after the output is closed. The conversion finished: a created
    // file stays (unless it is empty) and a temporary file replaces the
    // original. Raises FFMpegException naming the user's file when the
    // replacement fails; the temporary file is gone then.
    void Keep();
    // A stopped conversion: a created file stays (unless it is empty), a
    // temporary file is removed and the original keeps its bytes.
    void KeepPartial();
    // A failed or never-run conversion: what was created is removed.
    void Discard() noexcept;

private:
    enum class TKind { Foreign, Created, Replacing };

    void KeepCreated() noexcept;

    TKind kind_ = TKind::Foreign;
    std::string url_;       // the name the user chose
    std::string path_;      // the file created, or the file to replace
    std::string tempPath_;  // the temporary file (Replacing)
    std::string writeUrl_;
};

}  // namespace vidmorph
