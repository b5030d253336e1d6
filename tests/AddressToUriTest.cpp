/*
 * Checks two address rules with tables of cases: how a typed address becomes the URI to load, and
 * whether two pages loaded one after the other may share a memory cache. The cases do not depend
 * on each other, and a failure names the address or the pair of pages it came from.
 */
#include <gtest/gtest.h>

#include "engine/core/AddressToUri.h"
#include "engine/core/Addresses.h"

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

// Only bytes outside valid UTF-8 are encoded, one by one: the overlong pair C0 AF becomes
// "%C0%AF", while the valid pair C3 A9 passes through raw.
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

TEST(Addresses, AViewsMemoryCacheServesOnlyOtherPagesOfTheSameSite) {
    struct Case {
        const char* previous;
        const char* next;
        bool shared;
    };
    const Case cases[] = {
        {"http://docs.test/a.html", "http://docs.test/b.html", true},
        {"http://docs.test/a.html", "http://DOCS.test/b.html?x=1", true},
        {"http://docs.test:8080/a", "http://docs.test:9090/b", true},
        {"http://docs.test/a.html", "http://docs.test/a.html", false},
        {"http://docs.test/a.html#one", "http://docs.test/a.html#two", false},
        {"http://127.0.0.1/a", "http://localhost/b", false},
        {"http://docs.test/a", "https://docs.test/b", false},
        {"http://docs.test/a", "http://other.test/a", false},
        {"", "http://docs.test/a", false},
        {"data:text/html,a", "data:text/html,b", false},
        {"file:///tmp/a.html", "file:///tmp/b.html", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.previous) + " then " + c.next);
        EXPECT_EQ(kestrova::MayShareMemoryCache(c.previous, c.next), c.shared);
    }
}
