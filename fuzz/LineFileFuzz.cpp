// libFuzzer target for the line-file reader: any bytes must split without fault, and the
// entries written back and read again must be the same entries. The rest of the input then
// drives removals and additions on the list, checked against a plain vector.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lists/core/LineFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const kestrova::LineList entries = kestrova::SplitLines(std::string(bytes));
    for (const std::string_view entry : entries) {
        if (entry.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) std::abort();
    }
    const std::string written = kestrova::JoinLines(entries);
    if (!(kestrova::SplitLines(written) == entries)) std::abort();
    // Every entry gains a CR LF, where the text had at least one byte of line break between two.
    if (written.size() > bytes.substr(0, bytes.find('\0')).size() + entries.size() + 1)
        std::abort();

    kestrova::LineList edited = entries;
    std::vector<std::string> expected = entries.ToStrings();
    for (size_t i = 0; i < size && !expected.empty(); ++i) {
        const size_t at = data[i] % expected.size();
        if (data[i] & 0x80) {
            edited.push_back(edited[at]);  // an entry copied from the list's own buffer
            expected.push_back(expected[at]);
        } else {
            edited.erase(at);
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    if (!(edited == expected)) std::abort();
    return 0;
}
