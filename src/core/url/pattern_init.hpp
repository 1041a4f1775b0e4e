#pragma once

// https://urlpattern.spec.whatwg.org/#canon-processing-for-init: a dictionary of
// components completed from its base URL and canonicalized (for a URL to match) or
// kept as pattern text (for a pattern to compile).

#include "core/url/url_pattern.hpp"

#include <cstdint>
#include <expected>
#include <string_view>

namespace vlm::url::pattern {

enum class InitType : std::uint8_t { pattern, url };

std::expected<PatternInit, PatternError> process_init(const PatternInit& init, InitType type,
                                                      const PatternInit& defaults);

bool is_special_scheme(std::string_view scheme);

} // namespace vlm::url::pattern
