/*
 * Reads a list file and writes the list back, merging in what another program changed and first
 * copying a file whole when the list could show only part of it. Read records a fingerprint of the
 * entries, the file's identity and whether the text was cut. Write checks the file against these
 * under a folder lock, picks a plain write, a merge or a copy, and then records the new state for
 * the next Write.
 */
#include "lists/core/KeptListFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/core/Errors.h"
#include "platform/core/FileNames.h"
#include "platform/core/MessageText.h"

namespace kestrova {
namespace {

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string at -O3.
std::string Quoted(const std::string& fileName) {
    return std::string("\"").append(AbsoluteFileName(fileName)).append("\"");
}

// For /a/sites.txt, number 1 gives /a/sites.original.txt and number 2 gives
// /a/sites.original-2.txt.
std::string KeptName(const std::string& fileName, int number) {
    const std::filesystem::path path(AbsoluteFileName(fileName));
    std::string name = path.stem().string() + ".original";
    if (number > 1) name.append("-").append(std::to_string(number));
    name += path.extension().string();
    return (path.parent_path() / name).string();
}

constexpr int kKeptNames = 1000;

// The lock on the folder of a list file, held while a program looks at the file, merges and
// writes it: two programs that end at once (as at the end of the session) each find what the
// other wrote. Without a folder to lock, nothing waits.
class FolderLock {
public:
    // If the folder cannot be opened, fd_ is negative and no lock is taken. Otherwise flock waits
    // for the other holder, starting again when a signal interrupts it.
    explicit FolderLock(const std::string& fileName)
        : fd_(::open(std::filesystem::path(AbsoluteFileName(fileName)).parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    // A copy would close the same descriptor a second time.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_;
};

}  // namespace

std::string CutNotice(const std::string& fileName, const TextCut& cut) {
    std::string text = "The file " + Quoted(fileName);
    if (cut.encoding == TextCut::Encoding::EightBit) {
        text += " holds a NUL byte: the list ends there";
    } else {
        text += cut.encoding == TextCut::Encoding::Utf16 ? " is UTF-16 text" : " is UTF-32 text";
        text += ", which a list holds as single bytes";
        if (cut.shown == cut.total) return text;
        text += ": the list ends at its first NUL byte";
    }
    // With 10 of 50 bytes shown, the text names byte 11 of 50 and the 40 bytes from there on.
    return text + ", at byte " + std::to_string(cut.shown + 1) + " of " +
           std::to_string(cut.total) + ", and the " + std::to_string(cut.total - cut.shown) +
           " bytes from there on are not shown";
}

std::optional<KeptListFile::Contents> KeptListFile::Read() {
    held_ = {};
    identity_.reset();
    cut_ = false;
    struct stat info {};
    if (::stat(fileName_.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
        state_ = State::Missing;
        return std::nullopt;
    }
    // Set before the file is read: if reading throws, the state stays Unread, and Write then
    // leaves the file alone unless the list was changed.
    state_ = State::Unread;
    FileIdentity identity;
    std::string bytes = ReadWholeFile(fileName_, &identity);
    const std::optional<TextCut> cut = FindTextCut(bytes);
    Contents contents{SplitLines(std::move(bytes)), {}};
    // This fingerprint is the base for Changed and for the merge in Write.
    held_ = ListFingerprint(contents.entries);
    identity_ = identity;
    cut_ = cut.has_value();
    state_ = State::Read;
    if (cut) {
        contents.notice = CutNotice(fileName_, *cut) +
                          ". The file is kept as it is while its list is unchanged; a changed "
                          "list is written to it once the whole file is kept as " +
                          Quoted(FreeKeptName());
    }
    return contents;
}

KeptListFile::Written KeptListFile::Write(const LineList& list) {
    // A list that never held the file's content does not replace it unless the user filled it.
    if (state_ == State::Unread && !Changed(list)) return {};
    const FolderLock lock(fileName_);
    Written written;
    struct stat info {};
    if (state_ != State::NotRead && ::stat(fileName_.c_str(), &info) == 0) {
        std::optional<std::string> bytes;  // read only when the file is not as it was
        bool cut = cut_;
        std::optional<LineList> theirs;
        // A file with the recorded identity is taken as unchanged: it is not read again and cut_
        // still holds for it.
        if (!identity_ || !(*identity_ == FileIdentity::Of(info))) {
            try {
                bytes = ReadWholeFile(fileName_);
            } catch (const EFOpenError&) {
                // Not readable now: the write below says what is wrong with it, if anything.
            }
            cut = bytes && FindTextCut(*bytes);
            if (bytes && !cut) theirs = SplitLines(*bytes);
        }
        if (cut) {
            if (!Changed(list)) return {};
            // If this read or the copy after it throws, nothing has been written yet, so the cut
            // file stays in place.
            if (!bytes) bytes = ReadWholeFile(fileName_);
            const std::string kept = KeepWhole(*bytes, info.st_mode & 0777);
            written.notice = "The file " + Quoted(fileName_) +
                             " held more than its list could show: the whole file is kept as " +
                             Quoted(kept) + ", and the list is written in its place";
        } else if (theirs && !held_.Matches(*theirs)) {
            // A three-way merge from what was last held, the user's list and the file's present
            // entries. A file that was rewritten with the same entries does not get here.
            LineList merged = MergeLists(held_, list, *theirs);
            if (Changed(list) && !(*theirs == list)) {
                written.notice = "The file " + Quoted(fileName_) +
                                 " was changed by another program after this list was read "
                                 "from it: it now holds that program's changes and yours";
            }
            // Handed back only when it differs from the caller's list, which then has to show it.
            if (!(merged == list)) written.held = std::move(merged);
        }
    }
    const LineList& content = written.held ? *written.held : list;
    // The members change only after the write has succeeded; if it throws, the next Write compares
    // against the same base.
    identity_ = WriteLineFile(fileName_, content);
    held_ = ListFingerprint(content);
    cut_ = false;
    state_ = State::Read;
    return written;
}

// Only foretells a name for the notice; KeepWhole settles it when it creates the file. Since lstat
// does not follow links, a dangling link counts as taken.
std::string KeptListFile::FreeKeptName() const {
    for (int number = 1; number < kKeptNames; ++number) {
        const std::string name = KeptName(fileName_, number);
        struct stat info {};
        if (::lstat(name.c_str(), &info) != 0) return name;
    }
    return KeptName(fileName_, kKeptNames);
}

std::string KeptListFile::KeepWhole(std::string_view bytes, mode_t mode) const {
    for (int number = 1; number <= kKeptNames; ++number) {
        const std::string name = KeptName(fileName_, number);
        // A false result moves on to the next number; after the last one the save fails with an
        // exception.
        if (CreateNewFile(name, bytes, mode)) return name;
    }
    throw EFCreateError(AbsoluteFileName(KeptName(fileName_, 1)), SystemErrorText(EEXIST));
}

}  // namespace kestrova
