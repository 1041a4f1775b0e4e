#pragma once

// https://urlpattern.spec.whatwg.org/#constructor-string-parsing: a constructor string
// ("https://example.com/*") cut into the pattern strings of its components.

#include "core/url/url_pattern.hpp"

#include <expected>
#include <string_view>

namespace vlm::url::pattern {

std::expected<PatternInit, PatternError> parse_constructor_string(std::string_view input);

} // namespace vlm::url::pattern
