/*
 * Reads a list file whole and splits it into entries, after refusing with BadInput a UTF-16 or
 * UTF-32 byte-order mark or a NUL byte, and then a list without entries.
 */
#include "batch/core/ListInput.h"

#include <string_view>

#include "batch/core/ExitStatus.h"
#include "lists/core/LineFile.h"
#include "platform/core/Errors.h"

namespace kestrova::batch {

LineList ReadList(const std::string& fileName, const std::string& what) {
    std::string bytes;
    try {
        bytes = ReadWholeFile(fileName);
    } catch (const EFOpenError& error) {
        throw BadInput(std::string(error.what()) + " (the " + what + ")");
    }
    const std::string_view text = bytes;
    // The lengths are given because a string_view made from the last literal alone would end at
    // its first NUL and, being empty, match every file. Little-endian UTF-32 begins with FF FE
    // too, so the first mark covers it.
    for (const std::string_view mark :
         {std::string_view("\xFF\xFE", 2), std::string_view("\xFE\xFF", 2),
          std::string_view("\0\0\xFE\xFF", 4)}) {
        if (text.starts_with(mark)) {
            throw BadInput(fileName + " (the " + what +
                           ") is UTF-16 or UTF-32 text: save it as UTF-8, one entry a line");
        }
    }
    // Comes after the marks, so that UTF-16 text with a mark gets the message that says how to
    // save it.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
        throw BadInput(fileName + " (the " + what + ") holds a NUL byte at offset " +
                       std::to_string(nul) + ": it is no text file");
    }
    LineList entries = SplitLines(std::move(bytes));
    if (entries.empty()) throw BadInput(fileName + " (the " + what + ") holds no entry");
    return entries;
}

}  // namespace kestrova::batch
