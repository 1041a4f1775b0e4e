// The decisions allocate no more than parsing the URL they are given (and, for a blob URL,
// the URL inside it) does. Counted with a replaced global operator new.

#include "core/policy/navigation.hpp"
#include "core/policy/site.hpp"

#include "allocations.hpp"

#include <gtest/gtest.h>

namespace {

using vlm::test::allocations_of;

// What parsing the URL costs, with the inner parse of a blob URL.
std::size_t parse_cost(std::string_view text) {
    return allocations_of([&] {
        const auto url = vlm::url::Url::parse(text);
        if (url && url->scheme() == "blob") (void)vlm::url::Url::parse(url->pathname());
    });
}

TEST(Allocations, DecisionsCostNoMoreThanTheParse) {
    const auto& site = vlm::policy::site_url();
    const std::string site_page = std::string(site.href()) + "parts/brake-pad?size=2";
    ASSERT_GE(parse_cost(site_page), 1u) << "the counter does not see allocations";
    for (std::string_view url :
         {std::string_view(site_page), std::string_view("velmora://localhost/index.html"),
          std::string_view("https://other.example/a?b#c"), std::string_view("mailto:a@b.example"),
          std::string_view("about:blank"), std::string_view("blob:https://x.example/1"),
          std::string_view("http://velmora.localhost/x"), std::string_view("not a url")}) {
        SCOPED_TRACE(std::string(url));
        const std::size_t parse = parse_cost(url);
        EXPECT_LE(allocations_of([&] { (void)vlm::policy::navigation_decision(url); }), parse);
        EXPECT_LE(allocations_of([&] { (void)vlm::policy::new_window_decision(url); }), parse);
        EXPECT_LE(allocations_of([&] { (void)vlm::policy::is_same_site(url); }), parse);
    }
}

} // namespace
