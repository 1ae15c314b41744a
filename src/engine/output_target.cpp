#include "output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/avstring.h>
}

#include "exceptions.h"
#include "io_names.h"

namespace vidmorph {

namespace {

// A file descriptor, closed with its holder.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

std::string ErrnoText(int code) { return std::strerror(code); }

// The process's file creation mask, read without changing it (umask()
// would, for every thread at once).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
    return 022;
}

void RemoveFile(const std::string& path) noexcept {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

}  // namespace

TOutputTarget::~TOutputTarget() { Discard(); }

TOutputTarget::TOutputTarget(TOutputTarget&& other) noexcept
    : kind_(std::exchange(other.kind_, TKind::Foreign)),
      url_(std::move(other.url_)),
      path_(std::move(other.path_)),
      tempPath_(std::move(other.tempPath_)),
      writeUrl_(std::move(other.writeUrl_)) {}

TOutputTarget& TOutputTarget::operator=(TOutputTarget&& other) noexcept {
    if (this != &other) {
        Discard();
        kind_ = std::exchange(other.kind_, TKind::Foreign);
        url_ = std::move(other.url_);
        path_ = std::move(other.path_);
        tempPath_ = std::move(other.tempPath_);
        writeUrl_ = std::move(other.writeUrl_);
    }
    return *this;
}

TOutputTarget TOutputTarget::For(const std::string& Url, bool ANoOverwrite) {
    TOutputTarget t;
    t.url_ = Url;
    t.writeUrl_ = Url;
    if (IsNetworkAddress(Url)) return t;
    const std::string& path = Url;
    t.writeUrl_ = "file:" + path;

    // Created here only when nothing had that name: O_EXCL makes sure of
    // that, and never follows a symbolic link.
    if (const FileDescriptor created(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)); created) {
        t.kind_ = TKind::Created;
        t.path_ = path;
        return t;
    }
    if (errno != EEXIST) return t;  // no such folder, no permission: opening it says why
    if (ANoOverwrite)
        throw FFMpegException("Could not open '" + Url + "': " + ErrnoText(EEXIST), TEndReason::OutputExists);
    struct stat entry{}, original{};
    if (::lstat(path.c_str(), &entry) != 0) return t;
    std::error_code ec;
    std::filesystem::path target;
    if (S_ISREG(entry.st_mode) || (S_ISLNK(entry.st_mode) && entry.st_uid == ::geteuid() &&
                                   ::stat(path.c_str(), &original) == 0 && S_ISREG(original.st_mode))) {
        // A regular file (through the user's own link: the file it names).
        if (S_ISREG(entry.st_mode)) original = entry;
        target = std::filesystem::canonical(path, ec);
        if (ec) return t;
    } else if (S_ISLNK(entry.st_mode)) {
        // Another user's link, or one to nothing or to no regular file: the
        // link itself gives way to the new file, with the usual permissions.
        target = std::filesystem::absolute(path, ec);
        if (ec) return t;
        original.st_uid = ::geteuid();
        original.st_gid = ::getegid();
        original.st_mode = 0666 & ~CurrentUmask();
    } else {
        return t;  // a device or FIFO is written as it is; a folder is refused by opening it
    }
    // The replacement is made in the same folder, so the rename is atomic.
    const std::string name = target.filename().string().substr(0, 200);  // the temporary name stays within NAME_MAX
    const std::string pattern = (target.parent_path() / ("." + name + ".vidmorph-XXXXXX")).string();
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    const FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) {
        const int code = errno;
        throw FFMpegException("Could not open '" + Url + "': no temporary file can be made beside it (" +
                                  ErrnoText(code) + ")",
                              OutputErrorReason(AVERROR(code)));
    }
    // Best effort: the replacement keeps the original's owner and permissions.
    [[maybe_unused]] const int owner = ::fchown(fd.Get(), original.st_uid, original.st_gid);
    [[maybe_unused]] const int mode = ::fchmod(fd.Get(), original.st_mode & 07777);
    t.kind_ = TKind::Replacing;
    t.path_ = target.string();
    t.tempPath_ = temp.data();
    t.writeUrl_ = "file:" + t.tempPath_;
    return t;
}

void TOutputTarget::KeepCreated() noexcept {
    std::error_code ec;
    if (std::filesystem::file_size(path_, ec) == 0 && !ec) RemoveFile(path_);  // nothing was ever written to it
    kind_ = TKind::Foreign;
}

void TOutputTarget::Keep() {
    if (kind_ == TKind::Created) KeepCreated();
    if (kind_ != TKind::Replacing) return;
    // On disk before it takes the original's place (a file system that
    // cannot sync says so with EINVAL).
    const FileDescriptor fd(::open(tempPath_.c_str(), O_RDONLY | O_CLOEXEC));
    const bool synced = fd && (::fsync(fd.Get()) == 0 || errno == EINVAL);
    if (!synced || ::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        const int code = errno;
        Discard();
        throw FFMpegException("Could not replace '" + url_ + "': " + ErrnoText(code), OutputErrorReason(AVERROR(code)));
    }
    kind_ = TKind::Foreign;
}

void TOutputTarget::KeepPartial() {
    if (kind_ == TKind::Created)
        KeepCreated();
    else
        Discard();
}

void TOutputTarget::Discard() noexcept {
    if (kind_ == TKind::Created) RemoveFile(path_);
    if (kind_ == TKind::Replacing) RemoveFile(tempPath_);
    kind_ = TKind::Foreign;
}

}  // namespace vidmorph
