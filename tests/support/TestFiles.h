#pragma once
// Test support that needs no display: folders that clean up after themselves, whole files as
// bytes, a disk that is full as far as the process can tell, and byte strings that print
// readably when an expectation about them fails.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

// A folder that is removed with everything in it when the test ends.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::string ReadBytes(const std::string& fileName);
void WriteBytes(const std::string& fileName, const std::string& bytes);

// While it lives, a file write beyond `bytes` fails as on a full disk (SIGXFSZ is ignored, so
// the write returns an error instead of ending the process).
class FullDisk {
public:
    explicit FullDisk(unsigned long bytes);
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    ~FullDisk();

private:
    unsigned long savedLimit_;
};

// Byte strings compared, and on failure shown with line breaks, control bytes and non-ASCII
// escaped, and the offset where they first differ: EXPECT_TRUE(SameBytes(actual, expected)).
::testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected);
