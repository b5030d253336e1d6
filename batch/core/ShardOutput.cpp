/*
 * Stores a shard's rows and keeps the journal that lets a later task go on from them. For a file,
 * the constructor locks FILE.part, works out how much of it to keep and places the write position
 * there; AddSite then appends rows and records them, and Finish hashes the part file and publishes
 * it under its final name. For standard output there is no journal descriptor, and the journal
 * steps are skipped. Both kinds of output share Write, which keeps the byte count that the journal
 * records.
 */
#include "batch/core/ShardOutput.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "lists/core/LineFile.h"
#include "platform/core/Errors.h"
#include "platform/core/FileNames.h"
#include "platform/core/MessageText.h"

namespace kestrova::batch {
namespace {

// The identity is compared first, so the file is not read through for another run's summary.
// FileHash must run before the sizes are compared, as it fills in bytes. The summary may be filled
// in even when the result is false, so it counts only on true.
bool WholeFor(const std::string& file, const RunIdentity& run, Summary& summary) {
    try {
        summary = ParseSummary(ReadWholeFile(SummaryFileOf(file)), SummaryFileOf(file));
        unsigned long long bytes = 0;
        return summary.run == run && FileHash(file, bytes) == summary.outputHash &&
               bytes == summary.outputBytes;
    } catch (const std::exception&) {
        return false;  // no summary, or not this run's: the shard is to be checked
    }
}

// A rename is an entry in the folder, which the file's own fsync does not cover. This is a best
// effort: the output already has its name, so a failure here is not reported.
void SyncFolderOf(const std::string& file) {
    const std::string folder = std::filesystem::path(AbsoluteFileName(file)).parent_path();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

ShardOutput::ShardOutput(const RunIdentity& run) : run_(run), resume_{run.range.first, 0, 0, 0} {
    part_.fd = STDOUT_FILENO;
    Write(part_, Header(run_.format), "standard output");
}

ShardOutput::ShardOutput(const std::string& file, const RunIdentity& run, bool resume)
    : run_(run), file_(file), resume_{run.range.first, 0, 0, 0} {
    const std::string partName = PartFileOf(file);
    const std::string journalName = JournalFileOf(file);
    RefuseAllButAFile(file);
    RefuseAllButAFile(partName);
    RefuseAllButAFile(journalName);
    // Returns before anything is opened or locked: both descriptors stay at -1, and the caller is
    // to look at WholeAlready before it adds sites.
    if (Summary summary; resume && WholeFor(file, run, summary)) {
        wholeAlready_ = summary;
        sitesNotChecked_ = summary.sitesNotChecked;
        return;
    }

    // Opened without O_TRUNC, since until the lock is held the bytes may belong to a task still
    // writing them. The cut is made further down, by ftruncate.
    part_.fd = ::open(partName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (part_.fd < 0)
        throw BadInput(EFCreateError(AbsoluteFileName(partName), SystemErrorText(errno)).what());
    // The lock lasts as long as this descriptor is open, so part_ has to live through the rename
    // in Finish. LOCK_NB makes a second task fail at once rather than wait.
    if (::flock(part_.fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK)
            throw EnvironmentFailure("another task is writing " + AbsoluteFileName(partName));
        throw EnvironmentFailure("cannot lock " + AbsoluteFileName(partName) + ": " +
                                 SystemErrorText(error));
    }

    bool goOn = false;
    if (resume) {
        struct stat info {};
        std::string journal;
        try {
            journal = ReadWholeFile(journalName);
        } catch (const EFOpenError&) {
            // No journal: nothing of this output is known to be whole, so it starts anew.
        }
        if (!journal.empty() && ::fstat(part_.fd, &info) == 0) {
            const std::optional<ResumePoint> point =
                ResumeFrom(journal, run, static_cast<unsigned long long>(info.st_size));
            if (!point) {
                throw BadInput(AbsoluteFileName(partName) +
                               " is of another run (other lists, shard or format): run without "
                               "--resume to start it anew");
            }
            resume_ = *point;
            // With no bytes to keep there is not even a header, so both files are begun again.
            goOn = resume_.keepBytes > 0;
        }
    }
    const int journalFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (goOn ? 0 : O_TRUNC);
    journal_.fd = ::open(journalName.c_str(), journalFlags, 0666);
    if (journal_.fd < 0)
        throw BadInput(EFCreateError(AbsoluteFileName(journalName), SystemErrorText(errno)).what());
    // Drops what lies past the last whole site: with 4200 bytes to keep of 5000, the file is cut
    // to 4200 and writing goes on from there. The seek is needed because a newly opened descriptor
    // stands at 0.
    if (::ftruncate(part_.fd, static_cast<off_t>(resume_.keepBytes)) != 0 ||
        ::lseek(part_.fd, static_cast<off_t>(resume_.keepBytes), SEEK_SET) < 0) {
        throw EnvironmentFailure("cannot write " + AbsoluteFileName(partName) + ": " +
                                 SystemErrorText(errno));
    }
    // Set before the header is written, because Write adds the header's bytes to it.
    written_ = resume_.keepBytes;
    sitesNotChecked_ = resume_.sitesNotChecked;
    if (!goOn) {
        Write(journal_, JournalHeader(run), journalName);
        Write(part_, Header(run_.format), partName);
    }
}

ShardOutput::~ShardOutput() = default;

ShardOutput::Descriptor::~Descriptor() {
    // Leaves the standard streams open and also skips -1, a descriptor that was never opened.
    if (fd > STDERR_FILENO) ::close(fd);
}

// A write may take part of the bytes, so the loop goes on with the rest. A result of 0 is reported
// as a full disk, as repeating it could loop forever. Only bytes sent to part_ itself, told by its
// address, count in written_.
void ShardOutput::Write(const Descriptor& to, std::string_view bytes, const std::string& name) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(to.fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EPIPE && file_.empty()) throw OutputGone();
        if (written <= 0) {
            throw EnvironmentFailure("cannot write " + name + ": " +
                                     SystemErrorText(written < 0 ? errno : ENOSPC));
        }
        bytes.remove_prefix(static_cast<size_t>(written));
        if (&to == &part_) written_ += static_cast<unsigned long long>(written);
    }
}

void ShardOutput::StartAttempt() {
    if (journal_.fd >= 0) Write(journal_, JournalStart(resume_.nextSite), JournalFileOf(file_));
}

void ShardOutput::AddSite(std::size_t site, std::string_view rows, bool checked) {
    // Rows go out before their journal line, so the offset recorded there covers bytes already
    // written. A task that ends between the two leaves rows the journal does not mention.
    Write(part_, rows, file_.empty() ? "standard output" : PartFileOf(file_));
    if (!checked) ++sitesNotChecked_;
    if (journal_.fd >= 0)
        Write(journal_, JournalDone(site, written_, checked), JournalFileOf(file_));
}

void ShardOutput::Stop() {
    if (journal_.fd >= 0) Write(journal_, JournalStop(), JournalFileOf(file_));
}

Summary ShardOutput::Finish() {
    // Rows follow from the plan, not from a tally: 4 sites and 3 terms make 12. Finish therefore
    // expects AddSite to have been called for the whole range.
    Summary summary{run_, run_.range.Size() * run_.termCount, sitesNotChecked_, {}, 0};
    if (file_.empty()) return summary;
    const std::string partName = PartFileOf(file_);
    if (::fsync(part_.fd) != 0) {
        throw EnvironmentFailure("cannot write " + AbsoluteFileName(partName) + ": " +
                                 SystemErrorText(errno));
    }
    try {
        // The file is read back rather than hashed while written, since its beginning may come
        // from an earlier task.
        summary.outputHash = FileHash(partName, summary.outputBytes);
    } catch (const EFOpenError& error) {
        throw EnvironmentFailure(error.what());
    }
    // The journal is removed only after publishing succeeds; if that throws, FILE.part and its
    // journal remain for a resume.
    PublishOutput(part_.fd, file_, summary);
    ::unlink(JournalFileOf(file_).c_str());
    return summary;
}

void RefuseAllButAFile(const std::string& name) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return;
    if (S_ISDIR(info.st_mode)) throw BadInput(AbsoluteFileName(name) + " is a folder");
    if (!S_ISREG(info.st_mode)) throw BadInput(AbsoluteFileName(name) + " is not a regular file");
}

void PublishOutput(int partFd, const std::string& file, const Summary& summary) {
    try {
        if (::fsync(partFd) != 0) throw EWriteError();
        ReplaceFile(SummaryFileOf(file), SummaryText(summary));
    } catch (const Exception& error) {
        throw EnvironmentFailure(error.what());
    }
    if (::rename(PartFileOf(file).c_str(), file.c_str()) != 0) {
        throw EnvironmentFailure(
            EFCreateError(AbsoluteFileName(file), SystemErrorText(errno)).what());
    }
    SyncFolderOf(file);
}

}  // namespace kestrova::batch
