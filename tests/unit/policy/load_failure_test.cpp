// The error page's address: every failure kind by its code, the failed
// address percent-encoded whole (so its own query and fragment stay inside
// the one parameter), and a refused certificate's problems in a fixed order.

#include "core/policy/load_failure.hpp"

#include <gtest/gtest.h>

namespace {

using vlm::policy::load_failure_page_url;
using vlm::policy::LoadFailure;
namespace problem = vlm::policy::certificate_problem;

TEST(LoadFailurePage, AddressCarriesTheFailedAddressAndTheReason) {
    const std::string page = "velmora://localhost/error.html?url=";
    // A kind added to LoadFailure needs a row here, since the loop only checks the kinds listed.
    struct Case {
        LoadFailure reason;
        const char* code;
    } cases[] = {
        {LoadFailure::refused, "refused"},
        {LoadFailure::unreachable, "unreachable"},
        {LoadFailure::not_found, "not-found"},
        {LoadFailure::timed_out, "timed-out"},
        {LoadFailure::interrupted, "interrupted"},
        {LoadFailure::stopped, "stopped"},
        {LoadFailure::other, "other"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(load_failure_page_url("https://store.example/a", c.reason),
                  page + "https%3A%2F%2Fstore.example%2Fa&reason=" + c.code);

    // Left bare, the '&' would begin a new parameter and the '#' would cut the reason off into the
    // fragment. The space is expected as %20, not '+'.
    EXPECT_EQ(load_failure_page_url("https://store.example/p?q=a b&x=1#top", LoadFailure::refused),
              page + "https%3A%2F%2Fstore.example%2Fp%3Fq%3Da%20b%26x%3D1%23top&reason=refused");
    // Encoding works byte by byte: the two UTF-8 bytes of one letter, C3 and A9, become %C3%A9.
    EXPECT_EQ(load_failure_page_url("https://store.example/\xC3\xA9", LoadFailure::refused),
              page + "https%3A%2F%2Fstore.example%2F%C3%A9&reason=refused");
}

TEST(LoadFailurePage, CertificateProblemsInAFixedOrder) {
    const std::string page =
        "velmora://localhost/error.html?url=https%3A%2F%2Fstore.example&reason=";
    // The flags are combined here with expired first, yet unknown-ca leads the list: a bit mask
    // keeps no order, so the function sets it.
    EXPECT_EQ(load_failure_page_url("https://store.example", LoadFailure::certificate,
                                    problem::expired | problem::unknown_ca | problem::unchecked),
              page + "certificate&certificate=unknown-ca,expired,unchecked");
    // With no problem set, the certificate parameter is still written, with an empty value.
    EXPECT_EQ(load_failure_page_url("https://store.example", LoadFailure::certificate, 0),
              page + "certificate&certificate=");
    // Bit 12 gives the same address as 0, with no stray comma or placeholder.
    EXPECT_EQ(load_failure_page_url("https://store.example", LoadFailure::certificate, 1u << 12),
              page + "certificate&certificate=")
        << "a problem with no name is left out";
    EXPECT_EQ(
        load_failure_page_url("https://store.example", LoadFailure::refused, problem::expired),
        page + "refused")
        << "problems belong to certificate failures only";
}

} // namespace

// What the error page offers to try again, read from its address as the page
// reads its query; nothing for any other local page.
TEST(LoadFailurePage, TheAddressItOffersAgain) {
    using vlm::policy::load_failure_page_address;
    // Names are decoded before they are compared, so "u%72l" counts as url, and the first url wins
    // over later ones. In a value '+' reads as a space and %2B as a plus. The path is compared
    // decoded too, but a trailing slash makes it another page.
    const struct {
        std::string_view url;
        // An empty string means the error page without an address to offer; nullopt means the URL
        // is not the error page at all.
        std::optional<std::string> address;
    } cases[] = {
        {"velmora://localhost/error.html?url=https%3A%2F%2Fa.example%2Fp%3Fq%3D1&reason=refused",
         "https://a.example/p?q=1"},
        {"velmora://localhost/error.html?reason=x&url=https://a.example/a+b%2Bc",
         "https://a.example/a b+c"},
        {"velmora://localhost/error.html?&&u%72l=one&url=two", "one"},
        {"velmora://localhost/error.html?url", ""},
        {"velmora://localhost/error.html?reason=refused", ""},
        {"velmora://localhost/error.html", ""},
        {"velmora://localhost/%65rror.html?url=x", "x"},
        {"velmora://localhost/error.html/?url=x", std::nullopt},
        {"velmora://localhost/index.html?url=x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url));
        // The parse result is dereferenced unchecked, so each url in the table must be one that
        // parses.
        EXPECT_EQ(load_failure_page_address(*vlm::url::Url::parse(c.url)), c.address);
    }
}
