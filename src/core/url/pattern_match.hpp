#pragma once

// Matching a compiled component against a URL's component string.

#include "core/url/pattern_string.hpp"

#include <string_view>

namespace vlm::url::pattern {

// Whether `input` matches the whole component; the wildcards' texts go to
// `groups` (one per wildcard part) when it is given.
bool component_matches(const Component& component, std::string_view input,
                       std::string_view* groups = nullptr);

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_special_scheme(const Component& protocol);

} // namespace vlm::url::pattern
