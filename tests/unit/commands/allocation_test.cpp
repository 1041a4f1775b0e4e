// The capability check of an invoke allocates no more than parsing the calling
// document's URL does.

#include "core/commands/permissions.hpp"
#include "core/policy/site.hpp"

#include "allocations.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vlm::test::allocations_of;

TEST(Allocations, TheInvokeCheckCostsNoMoreThanTheParse) {
    (void)vlm::capability_table(); // built once, before counting
    const std::string site_page = std::string(vlm::policy::site_url().href()) + "parts/a?b=2";
    ASSERT_GE(allocations_of([&] { (void)vlm::url::Url::parse(site_page); }), 1u)
        << "the counter does not see allocations";
    for (std::string_view url :
         {std::string_view(site_page), std::string_view("velmora://localhost/index.html"),
          std::string_view("https://other.example/a?b#c"), std::string_view("not a url")}) {
        SCOPED_TRACE(std::string(url));
        const std::size_t parse = allocations_of([&] { (void)vlm::url::Url::parse(url); });
        EXPECT_LE(allocations_of([&] { (void)vlm::may_invoke("notify", "main", url); }), parse);
    }
}

} // namespace
