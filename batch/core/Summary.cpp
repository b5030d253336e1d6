/*
 * Writes and reads the text that ties an output to its lists, shard and format, and computes the
 * hashes it holds. RunIdentity::Text and ParseRunIdentity are a pair, as are SummaryText and
 * ParseSummary, which carries the identity as its second line; a change to one side needs the same
 * change in the other. Parsing is strict, and text of another shape ends in BadInput naming the
 * file.
 */
#include "batch/core/Summary.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include "batch/core/ExitStatus.h"
#include "platform/core/Errors.h"
#include "platform/core/FileNames.h"
#include "platform/core/MessageText.h"

namespace kestrova::batch {
namespace {

constexpr std::string_view kFirstLine = "kestrova-batch summary 1";

// Runs of spaces count as one, so "rows  12" gives "rows" and "12". The words are views into the
// line and must not outlive its text.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const size_t end = std::min(line.find(' '), line.size());
        if (end > 0) words.push_back(line.substr(0, end));
        line.remove_prefix(std::min(end + 1, line.size()));
    }
    return words;
}

// The whole text must be the number. The value may already be changed when this returns false, as
// "12x" stores 12 first.
template <typename Number>
bool ToNumber(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

Sha256::Sha256() : checksum_(g_checksum_new(G_CHECKSUM_SHA256)) {}
Sha256::~Sha256() { g_checksum_free(checksum_); }

void Sha256::Add(std::string_view bytes) {
    g_checksum_update(checksum_, reinterpret_cast<const guchar*>(bytes.data()),
                      static_cast<gssize>(bytes.size()));
}

// Reading the digest closes the GLib checksum, so Add has no effect after this.
std::string Sha256::Hex() { return g_checksum_get_string(checksum_); }

std::string ListHash(const LineList& entries) {
    Sha256 hash;
    for (const std::string_view entry : entries) {
        hash.Add(entry);
        // The line end also keeps entries apart: without it "ab", "c" and "a", "bc" would hash
        // alike.
        hash.Add("\r\n");
    }
    return hash.Hex();
}

// Reads in blocks of 1 MiB, so a large output is not held in memory. The byte count is of what was
// hashed, not a size asked for separately. A failed read throws the same type as a failed open, so
// callers catch one.
std::string FileHash(const std::string& fileName, unsigned long long& bytes) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EFOpenError(AbsoluteFileName(fileName), SystemErrorText(errno));
    Sha256 hash;
    bytes = 0;
    std::string buffer(1 << 20, '\0');
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Kept because close may change errno.
            const int error = errno;
            ::close(fd);
            throw EFOpenError(AbsoluteFileName(fileName), SystemErrorText(error));
        }
        if (got == 0) break;
        hash.Add(std::string_view(buffer.data(), static_cast<size_t>(got)));
        bytes += static_cast<unsigned long long>(got);
    }
    ::close(fd);
    return hash.Hex();
}

std::string RunIdentity::Text() const {
    return "sites " + std::to_string(siteCount) + " " + sitesHash + " terms " +
           std::to_string(termCount) + " " + termsHash + " shard " + ShardText(shard) + " range " +
           std::to_string(range.first) + " " + std::to_string(range.end) + " format " +
           FormatName(format);
}

RunIdentity ParseRunIdentity(std::string_view text, const std::string& name) {
    const std::vector<std::string_view> words = Words(text);
    constexpr std::string_view kKeys[] = {"sites", "terms", "shard", "range", "format"};
    // Positions of the keywords among the 13 words; the values lie between them, such as the site
    // count at 1 and its hash at 2. The loop looks at no word unless the count was right.
    constexpr size_t kAt[] = {0, 3, 6, 8, 11};
    bool ok = words.size() == 13;
    for (size_t i = 0; ok && i < std::size(kKeys); ++i) ok = words[kAt[i]] == kKeys[i];
    RunIdentity run;
    ok = ok && ToNumber(words[1], run.siteCount) && ToNumber(words[4], run.termCount) &&
         ToNumber(words[9], run.range.first) && ToNumber(words[10], run.range.end);
    if (!ok) throw BadInput(name + " was not written by kestrova-batch");
    run.sitesHash = words[2];
    run.termsHash = words[5];
    try {
        run.shard = ParseShard(words[7]);
        run.format = ParseFormat(words[12]);
    } catch (const BadInput&) {
        // ParseShard's own message speaks of the --shard option, which would mislead about a file,
        // so it is replaced.
        throw BadInput(name + " was not written by kestrova-batch");
    }
    return run;
}

std::string SummaryText(const Summary& summary) {
    return std::string(kFirstLine) + "\n" + summary.run.Text() + "\nrows " +
           std::to_string(summary.rows) + "\nnot-checked " +
           std::to_string(summary.sitesNotChecked) + "\noutput " +
           std::to_string(summary.outputBytes) + " " + summary.outputHash + "\n";
}

Summary ParseSummary(std::string_view text, const std::string& name) {
    const auto fail = [&] { return BadInput(name + " is no summary of kestrova-batch"); };
    std::vector<std::vector<std::string_view>> lines;
    std::vector<std::string_view> texts;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // The final line end is the sign of a complete file: the output hash comes last and its
        // length is not checked, so a shortened one would otherwise pass as a hash.
        if (end == std::string_view::npos) throw fail();  // cut short
        texts.push_back(text.substr(0, end));
        lines.push_back(Words(texts.back()));
        text.remove_prefix(end + 1);
    }
    // The number of lines is tested first, which keeps the indexing after it in range. The first
    // line is compared as raw text, so even a doubled space is refused there.
    if (lines.size() != 5 || texts[0] != kFirstLine || lines[2].size() != 2 ||
        lines[2][0] != "rows" || lines[3].size() != 2 || lines[3][0] != "not-checked" ||
        lines[4].size() != 3 || lines[4][0] != "output") {
        throw fail();
    }
    Summary summary;
    try {
        summary.run = ParseRunIdentity(texts[1], name);
    } catch (const BadInput&) {
        throw fail();
    }
    summary.outputHash = lines[4][2];
    if (!ToNumber(lines[2][1], summary.rows) || !ToNumber(lines[3][1], summary.sitesNotChecked) ||
        !ToNumber(lines[4][1], summary.outputBytes)) {
        throw fail();
    }
    return summary;
}

}  // namespace kestrova::batch
