#include "shell/bridge.hpp"

#include "core/data/json.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/user_scripts.hpp"

#include <velmora/shell_scripts.hpp>

#include <optional>

namespace vlm::shell {
namespace {

constexpr const char* world = "velmora-bridge";
constexpr const char* handler_name = "velmora";

struct Request {
    std::string cmd, url, args;
};

// The forwarder's message: a JSON text ["cmd", "document URL", "arguments as JSON text"].
std::optional<Request> read_request(JSCValue* message) {
    if (!jsc_value_is_string(message)) return std::nullopt;
    GCharPtr text(jsc_value_to_string(message));
    std::string json_text = text ? text.get() : "";
    json::Document doc;
    auto root = doc.parse(json_text);
    if (!root) return std::nullopt;
    auto array = root->get_array();
    if (!array || array->size() != 3) return std::nullopt;
    std::string parts[3];
    std::size_t i = 0;
    for (json::Value v : *array) {
        auto s = v.get_string();
        if (!s) return std::nullopt;
        parts[i++] = std::string(*s);
    }
    return Request{std::move(parts[0]), std::move(parts[1]), std::move(parts[2])};
}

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
    auto request = read_request(message);
    if (!request) {
        webkit_script_message_reply_return_error_message(reply, "malformed invoke request");
        return;
    }
    auto result = handler_(request->cmd, request->args, request->url);
    if (result) {
        auto value = GObjectPtr<JSCValue>::adopt(
            jsc_value_new_string(jsc_value_get_context(message), result->c_str()));
        webkit_script_message_reply_return_value(reply, value.get());
    } else {
        webkit_script_message_reply_return_error_message(reply, result.error().c_str());
    }
}

} // namespace vlm::shell
