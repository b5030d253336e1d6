#pragma once
// Line files: one entry per line, CR LF after every entry, bytes kept exactly.

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/LineList.h"

namespace kestrova {

// Cuts a file's bytes into entries: the text ends at the first NUL; CR LF, CR or LF end a line;
// a line break at the very end adds no entry.
// The entries keep the file's buffer: no entry is copied.
LineList SplitLines(std::string bytes);

// Every entry followed by CR LF; an empty list gives no bytes.
std::string JoinLines(const LineList& entries);

// What of a file's bytes a list read from them cannot hold: the bytes from the first NUL on,
// or, in a file that starts with a UTF-16 or UTF-32 byte-order mark, its characters, whenever
// writing the list back would not give the same bytes (the list keeps each byte as it stands,
// and CR and LF bytes inside its characters end entries).
struct TextCut {
    enum class Encoding { EightBit, Utf16, Utf32 };
    Encoding encoding = Encoding::EightBit;
    size_t shown = 0;  // the bytes before the first NUL, or all of them when there is none
    size_t total = 0;
};
std::optional<TextCut> FindTextCut(std::string_view bytes);

// Which file a name stood for at a moment, and the state of its content then: another write
// (in place or by a rename over it) gives another identity.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static FileIdentity Of(const struct stat& info);
    friend bool operator==(const FileIdentity& a, const FileIdentity& b);
};

// Reads a whole existing regular file, and gives the identity of what it read. Throws
// EFOpenError when it cannot be opened or read, or is not a regular file (a FIFO, a device),
// without ever waiting on it.
std::string ReadWholeFile(const std::string& fileName, FileIdentity* identity = nullptr);

// Reads a line file. Throws EFOpenError.
LineList ReadLineFile(const std::string& fileName);

// Replaces the file with the given bytes without ever leaving it half written: the bytes go to a
// temporary file beside the target, which is then renamed over it (through a symlink to its
// target, keeping the old file's permission bits), and gives the identity of the file written.
// Throws EFCreateError when the file cannot be created or replaced (anything but a regular file
// is never replaced), EWriteError when fewer bytes could be stored than given.
FileIdentity ReplaceFile(const std::string& fileName, std::string_view bytes);

// ReplaceFile with the content written by a callback into the temporary file's descriptor; the
// callback says whether every byte was stored.
FileIdentity ReplaceFileContent(const std::string& fileName,
                                const std::function<bool(int fd)>& writeContent);

// Writes a line file. Throws EFCreateError or EWriteError; the old file survives either.
FileIdentity WriteLineFile(const std::string& fileName, const LineList& entries);

// Makes a file of that name holding the bytes, with the given permission bits, unless the name
// is taken (then false). Throws EFCreateError or EWriteError, and then leaves no file of that
// name.
bool CreateNewFile(const std::string& fileName, std::string_view bytes, mode_t mode);

}  // namespace kestrova
