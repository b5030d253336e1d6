#pragma once
// A list's automatic file beside the program, with what it held when the program last read or
// wrote it: writing the list back never drops what the list could not show of the file (the
// bytes from a NUL on, the characters of UTF-16 text), nor what another program wrote to the
// file meanwhile.

#include <optional>
#include <string>
#include <string_view>

#include "lists/core/LineFile.h"
#include "lists/core/ListMerge.h"
#include "platform/core/LineList.h"

namespace kestrova {

class KeptListFile {
public:
    explicit KeptListFile(std::string fileName) : fileName_(std::move(fileName)) {}

    struct Contents {
        LineList entries;
        std::string notice;  // what the list cannot show of the file, for the user, or empty
    };
    // Reads the file, or gives nothing when there is none (a folder does not count). Throws
    // EFOpenError: the file then counts as unread, and is written only once its list changed.
    std::optional<Contents> Read();

    // Whether the list differs from what the file held when it was last read or written.
    bool Changed(const LineList& list) const { return !held_.Matches(list); }

    struct Written {
        std::optional<LineList> held;  // what the file holds now, when that is not the list
        std::string notice;            // for the user, when more than the list was kept
    };
    // Writes the list over the file, merged with what another program wrote there meanwhile.
    // A file that holds more than its list can show is left as it is while the list is
    // unchanged, and is otherwise first kept whole under a name of its own. Throws
    // EFCreateError or EWriteError; the file is then as it was.
    Written Write(const LineList& list);

private:
    enum class State { NotRead, Missing, Unread, Read };

    // The first of "<name>.original.txt", "<name>.original-2.txt", ... that is not taken.
    std::string FreeKeptName() const;
    // Keeps the bytes under the first free such name, with the file's permission bits.
    std::string KeepWhole(std::string_view bytes, mode_t mode) const;

    std::string fileName_;
    State state_ = State::NotRead;
    ListFingerprint held_;                  // what the file held when last read or written
    std::optional<FileIdentity> identity_;  // and the file that was then
    bool cut_ = false;                      // whether the list could not show all of it
};

// What the list read from a file cannot show of it, in the user's words.
std::string CutNotice(const std::string& fileName, const TextCut& cut);

}  // namespace kestrova
