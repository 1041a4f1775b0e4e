#include "core/base/config.hpp"
#include "core/base/semver.hpp"

#include <gtest/gtest.h>

namespace {

using vlm::parse_semver;

TEST(SemVer, PackageVersionIsPlainOneZeroZero) {
    static_assert(vlm::config::version.major == 1 && vlm::config::version.minor == 0 &&
                  vlm::config::version.patch == 0);
    EXPECT_TRUE(vlm::config::version.pre.empty());
    EXPECT_TRUE(vlm::config::version.build.empty());
    EXPECT_EQ(vlm::config::version.to_string(), "1.0.0");
}

TEST(SemVer, RoundTripsPreReleaseAndBuild) {
    constexpr auto v = parse_semver("2.10.3-rc.1+build.7");
    static_assert(v.major == 2 && v.minor == 10 && v.patch == 3);
    EXPECT_EQ(v.pre, "rc.1");
    EXPECT_EQ(v.build, "build.7");
    EXPECT_EQ(v.to_string(), "2.10.3-rc.1+build.7");
}

// Malformed versions ("1.0", "01.0.0", "1.0.0-", "v1.0.0", "1.0.0-01") are not
// constant expressions, so they cannot compile; a constexpr check here would
// make this file itself fail to build, which is the point of parsing at build time.

} // namespace
