#include <gtest/gtest.h>

#include "engine/core/AddressToUri.h"

TEST(AddressToUri, ReadsAnAddressWithoutSchemeAsAnAddressBarDoes) {
    const std::pair<std::string, std::string> cases[] = {
        {"example.com", "http://example.com"},
        {"example.com/x?y=1", "http://example.com/x?y=1"},
        {"localhost:8080", "http://localhost:8080"},
        {"localhost:8080/page", "http://localhost:8080/page"},
        {"127.0.0.1:5000/a", "http://127.0.0.1:5000/a"},
        {"http://example.com/", "http://example.com/"},
        {"https://example.com", "https://example.com"},
        {"about:blank", "about:blank"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"file:///etc/hosts", "file:///etc/hosts"},
        {"", "about:blank"},
        {" http://example.com/page", "http://example.com/page"},
        {"\t example.com/x \r\n", "http://example.com/x"},
        {"\x01https://example.com\x1f", "https://example.com"},
        {"  ", "about:blank"},
        {"http://example.com/a b", "http://example.com/a b"},
    };
    for (const auto& [address, uri] : cases)
        EXPECT_EQ(kestrova::AddressToUri(address), uri) << address;
}

TEST(AddressToUri, SendsBytesThatAreNotUtf8PercentEncoded) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://example.com/caf\xe9", "http://example.com/caf%E9"},           // Latin-1
        {"example.com/\x80x", "http://example.com/%80x"},                      // lone continuation
        {"http://example.com/\xc0\xaf", "http://example.com/%C0%AF"},          // overlong "/"
        {"http://example.com/caf\xc3\xa9", "http://example.com/caf\xc3\xa9"},  // UTF-8 stays
        {"http://ex\xe9.com/", "http://ex%E9.com/"},
    };
    for (const auto& [address, uri] : cases)
        EXPECT_EQ(kestrova::AddressToUri(address), uri) << address;
}
