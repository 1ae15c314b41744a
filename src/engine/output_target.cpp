#include "output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/avstring.h>
}

#include "exceptions.h"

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

TOutputTarget TOutputTarget::For(const std::string& Url) {
    TOutputTarget t;
    t.url_ = Url;
    t.writeUrl_ = Url;
    const char* protocol = avio_find_protocol_name(Url.c_str());
    if (!protocol || std::strcmp(protocol, "file") != 0) return t;
    const char* rest = nullptr;
    const std::string path = av_strstart(Url.c_str(), "file:", &rest) ? rest : Url;

    // Created here only when it did not exist: O_EXCL makes sure of that.
    if (const FileDescriptor created(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)); created) {
        t.kind_ = TKind::Created;
        t.path_ = path;
        return t;
    }
    struct stat original{};
    if (errno != EEXIST || ::stat(path.c_str(), &original) != 0 || !S_ISREG(original.st_mode)) return t;

    // An existing file (through a symbolic link: the file it names) is
    // replaced by a temporary file in its own folder, so the rename is atomic.
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (ec) return t;
    const std::string name = target.filename().string().substr(0, 200);  // the temporary name stays within NAME_MAX
    const std::string pattern = (target.parent_path() / ("." + name + ".vidmorph-XXXXXX")).string();
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    const FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) {
        const int code = errno;
        throw FFMpegException("Could not open '" + Url + "': no temporary file can be made beside it (" +
                              ErrnoText(code) + ")");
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
        throw FFMpegException("Could not replace '" + url_ + "': " + ErrnoText(code));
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
