#pragma once
// Line files: one entry per line, CR LF after every entry, bytes kept exactly.

#include <functional>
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

// Reads a whole existing regular file. Throws EFOpenError when it cannot be opened or read,
// or is not a regular file (a FIFO, a device), without ever waiting on it.
std::string ReadWholeFile(const std::string& fileName);

// Reads a line file. Throws EFOpenError.
LineList ReadLineFile(const std::string& fileName);

// Replaces the file with the given bytes without ever leaving it half written: the bytes go to a
// temporary file beside the target, which is then renamed over it (through a symlink to its
// target, keeping the old file's permission bits). Throws EFCreateError when the file cannot be
// created or replaced (anything but a regular file is never replaced), EWriteError when fewer
// bytes could be stored than given.
void ReplaceFile(const std::string& fileName, std::string_view bytes);

// ReplaceFile with the content written by a callback into the temporary file's descriptor; the
// callback says whether every byte was stored.
void ReplaceFileContent(const std::string& fileName,
                        const std::function<bool(int fd)>& writeContent);

// Writes a line file. Throws EFCreateError or EWriteError; the old file survives either.
void WriteLineFile(const std::string& fileName, const LineList& entries);

}  // namespace kestrova
