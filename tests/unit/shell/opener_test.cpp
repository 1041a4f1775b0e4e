// What the opener refuses to hand to the desktop: anything the program's own
// URL parser does not read as an http, https, mailto or tel URL.

#include "shell/opener.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(Opener, RefusesWhatIsNotAnExternalUrl) {
    const std::string_view refused[] = {
        "file:///etc/passwd",
        "javascript:alert(1)",
        "velmora://localhost/index.html",
        "ftp://files.example/x",
        "https://",            // a scheme alone: no host to open
        "http://exa mple.com", // not a host
        "no scheme at all",
        "",
    };
    for (std::string_view url : refused) {
        SCOPED_TRACE(url);
        auto opened = vlm::shell::open_with_default_handler(url);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), "refusing to open " + std::string(url));
    }
}

} // namespace
