#include "lists/core/LineFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

#include "platform/core/Errors.h"
#include "platform/core/FileNames.h"
#include "platform/core/MessageText.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports whether the close succeeded (a late write error can show here).
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

// Removes a temporary file unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void release() { path_.clear(); }

private:
    std::string path_;
};

// The file a write lands in: a symlink is followed to its final target, so that the link
// survives and the file it names gets the new content.
fs::path ResolveWriteTarget(const fs::path& fileName) {
    fs::path target = fs::absolute(fileName).lexically_normal();
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(target, error))) return target;
        const fs::path next = fs::read_symlink(target, error);
        if (error) return target;
        target = (next.is_absolute() ? next : target.parent_path() / next).lexically_normal();
    }
    return target;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

LineList SplitLines(std::string bytes) {
    bytes.resize(std::min(bytes.size(), bytes.find('\0')));
    std::vector<LineList::Span> spans;
    spans.reserve(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    // No NUL is left before the string's own terminator, so strcspn stops at a break or the end.
    const char* const text = bytes.c_str();
    const size_t size = bytes.size();
    size_t start = 0;
    while (start < size) {
        const size_t length = std::strcspn(text + start, "\r\n");
        spans.push_back({start, length});
        size_t next = start + length;
        if (next < size && text[next] == '\r' && next + 1 < size && text[next + 1] == '\n') ++next;
        start = next + 1;
    }
    return LineList(std::move(bytes), std::move(spans));
}

std::string JoinLines(const LineList& entries) {
    std::string text;
    text.reserve(entries.ByteCount() + 2 * entries.size());
    for (const std::string_view entry : entries) {
        text += entry;
        text += "\r\n";
    }
    return text;
}

std::optional<TextCut> FindTextCut(std::string_view bytes) {
    TextCut cut;
    cut.total = bytes.size();
    cut.shown = std::min(bytes.size(), bytes.find('\0'));
    const auto startsWith = [bytes](std::string_view mark) { return bytes.starts_with(mark); };
    using namespace std::string_view_literals;
    if (startsWith("\xff\xfe\0\0"sv) || startsWith("\0\0\xfe\xff"sv)) {
        cut.encoding = TextCut::Encoding::Utf32;
    } else if (startsWith("\xff\xfe"sv) || startsWith("\xfe\xff"sv)) {
        cut.encoding = TextCut::Encoding::Utf16;
    }
    // Without a NUL, only the characters of UTF-16 or UTF-32 text are at stake, and only when
    // writing the list back would change its bytes: a file the program wrote is as it was.
    const bool whole = cut.shown == cut.total;
    if (whole && (cut.encoding == TextCut::Encoding::EightBit ||
                  JoinLines(SplitLines(std::string(bytes))) == bytes)) {
        return std::nullopt;
    }
    return cut;
}

FileIdentity FileIdentity::Of(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

std::string ReadWholeFile(const std::string& fileName, FileIdentity* identity) {
    const auto openError = [&](int errorNumber) {
        return EFOpenError(AbsoluteFileName(fileName), SystemErrorText(errorNumber));
    };
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) throw openError(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throw openError(errno);
    if (S_ISDIR(info.st_mode)) throw openError(EISDIR);
    // A FIFO, a socket or a device has no end to read to (a link to /dev/zero never stops).
    if (!S_ISREG(info.st_mode)) {
        throw EFOpenError(AbsoluteFileName(fileName), "Not a regular file");
    }
    if (identity != nullptr) *identity = FileIdentity::Of(info);

    // One byte more than the size, so that the read that finds the end needs no second buffer.
    std::string bytes;
    bytes.resize(static_cast<size_t>(info.st_size) + 1);
    size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) bytes.resize(bytes.size() * 2);  // the file grew meanwhile
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw openError(errno);
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

LineList ReadLineFile(const std::string& fileName) { return SplitLines(ReadWholeFile(fileName)); }

FileIdentity ReplaceFile(const std::string& fileName, std::string_view bytes) {
    return ReplaceFileContent(fileName, [bytes](int fd) { return WriteAll(fd, bytes); });
}

FileIdentity ReplaceFileContent(const std::string& fileName,
                                const std::function<bool(int fd)>& writeContent) {
    const std::string shownName = AbsoluteFileName(fileName);
    const auto createError = [&](int errorNumber) {
        return EFCreateError(shownName, SystemErrorText(errorNumber));
    };
    const fs::path target = ResolveWriteTarget(fileName);

    mode_t mode = 0666 & ~CurrentUmask();
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) throw createError(EISDIR);
        // A device, FIFO or socket is never replaced by a regular file: as root, a link to
        // /dev/zero would otherwise replace the system's device node.
        if (!S_ISREG(existing.st_mode)) throw EFCreateError(shownName, "Not a regular file");
        // A file without any write bit is read-only for everyone, the superuser included.
        if ((existing.st_mode & 0222) == 0) throw createError(EACCES);
        // The reason the system gives: a read-only file system is not a missing permission.
        if (::access(target.c_str(), W_OK) != 0) throw createError(errno);
        mode = existing.st_mode & 07777;
    } else if (errno != ENOENT) {
        throw createError(errno);
    }

    std::string hiddenName = ".";
    hiddenName += target.filename().string();
    hiddenName += ".XXXXXX";
    std::string pattern = target.parent_path() / hiddenName;
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw createError(errno);
    FileDescriptor file(fd);
    TemporaryFile temporary(pattern);

    if (::fchmod(file.get(), mode) != 0) throw createError(errno);
    if (!writeContent(file.get())) throw EWriteError();
    // Taken from the descriptor, so that it is this content's even if another program
    // replaces the file the moment it is in place.
    struct stat written {};
    if (::fsync(file.get()) != 0 || ::fstat(file.get(), &written) != 0 || !file.close())
        throw EWriteError();
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) throw createError(errno);
    temporary.release();
    return FileIdentity::Of(written);
}

FileIdentity WriteLineFile(const std::string& fileName, const LineList& entries) {
    // Assembled a piece at a time in one reused buffer: no copy of the whole text in memory.
    return ReplaceFileContent(fileName, [&entries](int fd) {
        constexpr size_t kChunk = 1 << 20;
        std::string chunk;
        chunk.reserve(kChunk);
        for (const auto& entry : entries) {
            if (chunk.size() + entry.size() + 2 > kChunk && !chunk.empty()) {
                if (!WriteAll(fd, chunk)) return false;
                chunk.clear();
            }
            if (entry.size() + 2 > kChunk) {
                if (!WriteAll(fd, entry) || !WriteAll(fd, "\r\n")) return false;
                continue;
            }
            chunk += entry;
            chunk += "\r\n";
        }
        return WriteAll(fd, chunk);
    });
}

bool CreateNewFile(const std::string& fileName, std::string_view bytes, mode_t mode) {
    const auto createError = [&](int errorNumber) {
        return EFCreateError(AbsoluteFileName(fileName), SystemErrorText(errorNumber));
    };
    FileDescriptor file(
        ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.get() < 0) {
        if (errno == EEXIST) return false;
        throw createError(errno);
    }
    TemporaryFile made(fileName);  // gone again unless every byte is stored
    if (::fchmod(file.get(), mode) != 0) throw createError(errno);
    if (!WriteAll(file.get(), bytes) || ::fsync(file.get()) != 0 || !file.close())
        throw EWriteError();
    made.release();
    return true;
}

}  // namespace kestrova
