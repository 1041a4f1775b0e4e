// libFuzzer target for URL patterns: any constructor string compiles or fails with an
// error, and a compiled pattern matches any URL without crashing; a match found with
// groups agrees with the group-free test.

#include "core/url/url_pattern.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // "pattern\nurl": compile the first line, match the rest.
    const std::size_t split = input.find('\n');
    const std::string_view pattern_text = input.substr(0, split);
    const std::string_view url_text = split == std::string_view::npos
                                          ? std::string_view("https://a.example/b?c#d")
                                          : input.substr(split + 1);
    const auto pattern = vlm::url::UrlPattern::compile(pattern_text, "https://base.example/p/q");
    if (!pattern) return 0;
    if (const auto url = vlm::url::Url::parse(url_text)) {
        const bool matched = pattern->test(*url);
        if (matched != pattern->exec(*url).has_value()) __builtin_trap();
    }
    return 0;
}
