#include "shell/bridge.hpp"

#include "core/data/json.hpp"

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
    char* text = jsc_value_to_string(message);
    std::string json_text = text ? text : "";
    g_free(text);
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

void add_script(WebKitUserContentManager* manager, std::string_view source, const char* in_world) {
    std::string text(source);
    WebKitUserScript* script =
        in_world
            ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                               in_world, nullptr, nullptr)
            : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer self) {
    static_cast<InvokeBridge*>(self)->receive(message, reply);
    return TRUE;
}

} // namespace

void InvokeBridge::install(WebKitUserContentManager* manager) {
    // Top frame only: a cross-origin frame must never reach the handler.
    add_script(manager, scripts::invoke_forwarder, world);
    add_script(manager, scripts::invoke_stub, nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name,
                                                                           world);
    g_signal_connect(manager, "script-message-with-reply-received::velmora", G_CALLBACK(on_message),
                     this);
}

void InvokeBridge::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
    auto request = read_request(message);
    if (!request) {
        webkit_script_message_reply_return_error_message(reply, "malformed invoke request");
        return;
    }
    auto result = handler_(request->cmd, request->args, request->url);
    if (result) {
        JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), result->c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(reply, result.error().c_str());
    }
}

} // namespace vlm::shell
