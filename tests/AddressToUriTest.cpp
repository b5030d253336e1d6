#include <gtest/gtest.h>

#include "platform/core/AddressToUri.h"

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
