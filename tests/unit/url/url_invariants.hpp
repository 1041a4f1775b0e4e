/*
 * Appends scheme, credentials, host, path, query and fragment in serialization order and compares
 * the result with href, so a component cut at a wrong offset shows up even where a test lists no
 * value for it. A failed ASSERT leaves only this function, and the caller carries on.
 */
#pragma once

// Checks that hold for every parsed URL: the getters reassemble the serialization, the
// serialization is printable ASCII, and parsing it again gives the same URL.

#include "core/url/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vlm::test {

inline void expect_url_invariants(const url::Url& url) {
    const std::string_view href = url.href();
    for (char c : href) {
        const auto b = static_cast<unsigned char>(c);
        ASSERT_TRUE(b >= 0x20 && b < 0x7F) << "byte " << int(b) << " in " << href;
    }
    EXPECT_EQ(url.protocol(), std::string(url.scheme()) + ":");
    EXPECT_EQ(url.is_special(), url.scheme_kind() != url::SchemeKind::other);

    std::string assembled(url.protocol());
    if (url.has_host()) {
        assembled += "//";
        if (url.has_credentials()) {
            assembled += url.username();
            if (!url.password().empty()) assembled += ":" + std::string(url.password());
            assembled += "@";
        }
        assembled += url.host();
    } else {
        EXPECT_FALSE(url.has_credentials());
        EXPECT_TRUE(url.hostname().empty());
        // Without a host, a path such as "//y" would read back as an authority, so the
        // serialization is "sc:/.//y". The pathname getter leaves the "/." out.
        if (!url.has_opaque_path() && url.pathname().starts_with("//")) assembled += "/.";
    }
    EXPECT_EQ(url.host(), url.port().empty()
                              ? std::string(url.hostname())
                              : std::string(url.hostname()) + ":" + std::string(url.port()));
    assembled += url.pathname();
    // search() and hash() would not do here: they return "" for an empty query as well, and the
    // "?" of "/p?" would be lost.
    if (url.query()) assembled += "?" + std::string(*url.query());
    if (url.fragment()) assembled += "#" + std::string(*url.fragment());
    EXPECT_EQ(assembled, href);
    if (url.port_number()) {
        EXPECT_EQ(url.port(), std::to_string(*url.port_number()));
    }
    if (url.is_special() && !url.has_opaque_path()) {
        EXPECT_TRUE(url.pathname().starts_with("/"));
    }

    const auto again = url::Url::parse(href);
    ASSERT_TRUE(again.has_value()) << href << " does not parse again";
    EXPECT_EQ(again->href(), href);
}

} // namespace vlm::test
