/*
 * Wraps script text in a WebKit user script and adds it to a content manager, in the page's own
 * script world or in a named one.
 */
#include "shell/user_scripts.hpp"

#include "shell/glib_ptr.hpp"

#include <string>

namespace vlm::shell {

using UserScriptPtr = GlibPtr<WebKitUserScript, webkit_user_script_unref>;

void add_document_start_script(WebKitUserContentManager* manager, std::string_view source,
                               const char* world) {
    // A string_view need not end in a null, which the C calls below rely on, hence the copy.
    const std::string text(source);
    // Top frame only: a frame of another origin must never get the program's scripts.
    UserScriptPtr script(
        world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                 nullptr, nullptr)
              : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                       nullptr));
    // The manager takes its own reference, so the one held here can go on return.
    webkit_user_content_manager_add_script(manager, script.get());
}

} // namespace vlm::shell
