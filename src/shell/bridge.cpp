#include "shell/bridge.hpp"

#include "shell/glib_ptr.hpp"
#include "shell/user_scripts.hpp"

#include <velmora/shell_scripts.hpp>

namespace vlm::shell {
namespace {

constexpr const char* world = "velmora-bridge";
constexpr const char* handler_name = "velmora";

} // namespace

void InvokeBridge::install(WebKitUserContentManager* manager) {
    // Top frame only: a cross-origin frame must never reach the handler.
    add_document_start_script(manager, scripts::invoke_forwarder, world);
    add_document_start_script(manager, scripts::invoke_stub);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name,
                                                                           world);
    connections_.push_back(connect_signal<&InvokeBridge::received>(
        manager, "script-message-with-reply-received::velmora", this));
}

gboolean InvokeBridge::received(JSCValue* message, WebKitScriptMessageReply* reply) noexcept {
    try {
        answer(message, reply);
    } catch (...) {
        // Always reply: an unanswered message would resolve the page's promise with undefined.
        webkit_script_message_reply_return_error_message(reply, "the invoke failed");
    }
    return TRUE;
}

void InvokeBridge::answer(JSCValue* message, WebKitScriptMessageReply* reply) {
    GCharPtr text(jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr);
    auto request = text ? reader_.read(text.get()) : std::nullopt;
    if (!request) {
        webkit_script_message_reply_return_error_message(reply, "malformed invoke request");
        return;
    }
    auto result = handler_(request->command, request->args_json, request->document_url);
    if (result) {
        auto value = GObjectPtr<JSCValue>::adopt(
            jsc_value_new_string(jsc_value_get_context(message), result->c_str()));
        webkit_script_message_reply_return_value(reply, value.get());
    } else {
        webkit_script_message_reply_return_error_message(reply, result.error().c_str());
    }
}

} // namespace vlm::shell
