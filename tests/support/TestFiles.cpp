/*
 * Makes and deletes scratch folders, reads and writes whole files, lowers the file-size limit for
 * a while, and compares byte strings. The limit belongs to the whole process, so nested FullDisk
 * objects must end in reverse order to restore it. SameBytes finds the first difference and has
 * Escaped print both sides from shortly before it.
 */
#include "support/TestFiles.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

TempFolder::TempFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("kestrova-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Write bits back first, so that a folder a test made read-only can be removed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadBytes(const std::string& fileName) {
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(fileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& fileName, const std::string& bytes) {
    std::ofstream(fileName, std::ios::binary) << bytes;
}

FullDisk::FullDisk(unsigned long bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    savedLimit_ = limit.rlim_cur;
    // Only the soft limit moves: the hard limit stays, so the destructor may raise the soft one
    // again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FullDisk::~FullDisk() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = savedLimit_;
    setrlimit(RLIMIT_FSIZE, &limit);
}

namespace {

// The bytes as a C string literal would spell them, cut after the first 200.
std::string Escaped(std::string_view bytes) {
    std::string text = "\"";
    for (const char c : bytes.substr(0, 200)) {
        // Where char is signed, 0xe9 would be negative and print with extra leading ff digits.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            text += hex;
        } else {
            text += c;
        }
    }
    text += bytes.size() > 200 ? "\"..." : "\"";
    return text;
}

}  // namespace

::testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    size_t offset = 0;
    // Stops at the end of the shorter string too: "abc" against "abcd" differs at offset 3.
    while (offset < actual.size() && offset < expected.size() && actual[offset] == expected[offset])
        ++offset;
    // Up to 20 matching bytes lead in: a difference at 50 prints from 30, one at 5 from 0.
    const size_t from = offset > 20 ? offset - 20 : 0;
    return ::testing::AssertionFailure()
           << "the bytes differ at offset " << offset << " (of " << actual.size() << " and "
           << expected.size() << ")\n  actual   from " << from << ": "
           << Escaped(actual.substr(std::min(from, actual.size()))) << "\n  expected from " << from
           << ": " << Escaped(expected.substr(std::min(from, expected.size())));
}
