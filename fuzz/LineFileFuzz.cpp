// libFuzzer target for the line-file reader: any bytes must split without fault, and the
// entries written back and read again must be the same entries.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lists/LineFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> entries = kestrova::SplitLines(bytes);
    for (const auto& entry : entries) {
        if (entry.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) std::abort();
    }
    const std::string written = kestrova::JoinLines(entries);
    if (kestrova::SplitLines(written) != entries) std::abort();
    // Every entry gains a CR LF, where the text had at least one byte of line break between two.
    if (written.size() > bytes.substr(0, bytes.find('\0')).size() + entries.size() + 1) std::abort();
    return 0;
}
