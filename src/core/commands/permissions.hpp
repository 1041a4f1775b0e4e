#pragma once

// Which page may invoke which command: the program's capabilities, resolved
// once against SITE and the command table.

#include "core/policy/capabilities.hpp"

#include <string_view>

namespace vlm {

const policy::CapabilityTable& capability_table();

// Whether a page showing `document_url` in the window `window_label` (whose web
// view carries the same label) may invoke the command `name`.
bool may_invoke(std::string_view name, std::string_view window_label,
                std::string_view document_url);

} // namespace vlm
