#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace vlm::shell {

// Adds `source` to run at the start of every top-level document, before the
// page's own scripts: in the page's world, or in the script world `world`.
void add_document_start_script(WebKitUserContentManager* manager, std::string_view source,
                               const char* world = nullptr);

} // namespace vlm::shell
