#include "shell/bridge.hpp"

#include "core/data/json.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/user_scripts.hpp"

#include <velmora/shell_scripts.hpp>

#include <expected>
#include <string>

namespace vlm::shell {
namespace {

constexpr const char* world = "velmora-bridge";
constexpr const char* handler_name = "velmora";

struct Request {
    std::string cmd, url, args;
};

constexpr std::string_view malformed = "malformed invoke request";

// The forwarder's message: a JSON text ["cmd", "document URL", "arguments as JSON text"].
std::expected<Request, std::string> read_request(JSCValue* message) {
    if (!jsc_value_is_string(message)) return std::unexpected(std::string(malformed));
    GCharPtr text(jsc_value_to_string(message));
    std::string json_text = text ? text.get() : "";
    json::Document doc;
    auto root = doc.parse(json_text);
    if (!root) {
        // A name with a lone UTF-16 half: the page's own text, said back to it.
        if (root.error().path == "[0]")
            return std::unexpected("command name " + root.error().reason);
        return std::unexpected(std::string(malformed));
    }
    auto array = root->get_array();
    if (!array || array->size() != 3) return std::unexpected(std::string(malformed));
    std::string parts[3];
    std::size_t i = 0;
    for (json::Value v : *array) {
        auto s = v.get_string();
        if (!s) return std::unexpected(std::string(malformed));
        parts[i++] = std::string(*s);
    }
    return Request{std::move(parts[0]), std::move(parts[1]), std::move(parts[2])};
}

// Every answer is a value, the JSON text {"ok":true,"value":…} or
// {"ok":false,"error":"…"}, handed over with its length: an error text may hold
// any character, NUL included, and the reply's error message is a C string.
void reply_with(JSCValue* message, WebKitScriptMessageReply* reply,
                const std::expected<std::string, std::string>& result) {
    std::string text;
    if (result) {
        text.reserve(result->size() + 21);
        text.append(R"({"ok":true,"value":)").append(*result).push_back('}');
    } else {
        text.append(R"({"ok":false,"error":)");
        json::append_string(text, result.error());
        text.push_back('}');
    }
    GBytesPtr bytes(g_bytes_new(text.data(), text.size()));
    auto value = GObjectPtr<JSCValue>::adopt(
        jsc_value_new_string_from_bytes(jsc_value_get_context(message), bytes.get()));
    webkit_script_message_reply_return_value(reply, value.get());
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
    if (!request) return reply_with(message, reply, std::unexpected(std::move(request.error())));
    reply_with(message, reply, handler_(request->cmd, request->args, request->url));
}

} // namespace vlm::shell
