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

// The forwarder, called with the limit of what it sends and the words of its refusal.
std::string forwarder_source() {
    std::string source(scripts::invoke_forwarder);
    source.append("(").append(std::to_string(max_invoke_message_bytes)).append(", ");
    json::append_string(source, oversized_invoke_message());
    source.append(");");
    return source;
}

} // namespace

std::expected<GCharPtr, std::string> message_text(JSCValue* message) {
    if (!jsc_value_is_string(message)) return GCharPtr(); // no text is no message either
    // A string's length in UTF-16 units is at most its length in UTF-8 bytes:
    // what is longer is refused before its text is copied out.
    auto length = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "length"));
    if (length && jsc_value_is_number(length.get()) &&
        jsc_value_to_double(length.get()) > static_cast<double>(max_invoke_message_bytes))
        return std::unexpected(oversized_invoke_message());
    return GCharPtr(jsc_value_to_string(message));
}

void InvokeBridge::install(WebKitUserContentManager* manager) {
    // Top frame only: a cross-origin frame must never reach the handler.
    add_document_start_script(manager, forwarder_source(), world);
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
    auto text = message_text(message);
    if (!text) return reply_with(message, reply, std::unexpected(std::move(text.error())));
    auto request = reader_.read(*text ? text->get() : "");
    if (!request) return reply_with(message, reply, std::unexpected(std::move(request.error())));
    reply_with(message, reply,
               handler_(request->command, request->args_json, request->document_url));
}

} // namespace vlm::shell
