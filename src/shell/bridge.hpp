#pragma once

// The invoke bridge: page scripts call window.__velmoraShell.invoke(cmd, args);
// a script message handler in a private script world receives the call with the
// calling document's URL, checks it against the capability table and runs the
// command.

#include "core/commands/message.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/signal.hpp"

#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::shell {

// The text of a message the handler received as UTF-8 (null when it is no
// string), or its refusal (oversized_invoke_message) when it is surely longer
// than any the commands take, told from its length before the text is copied out.
std::expected<GCharPtr, std::string> message_text(JSCValue* message);

class InvokeBridge {
  public:
    // Runs an allowed command; returns the JSON text of the result or an error text.
    using Handler = std::function<std::expected<std::string, std::string>(
        std::string_view cmd, std::string_view args_json, std::string_view document_url)>;

    explicit InvokeBridge(Handler handler) : handler_(std::move(handler)) {}
    InvokeBridge(const InvokeBridge&) = delete;
    InvokeBridge& operator=(const InvokeBridge&) = delete;

    // Adds the bridge's scripts and message handler to a web view's content manager.
    void install(WebKitUserContentManager* manager);

  private:
    gboolean received(JSCValue* message, WebKitScriptMessageReply* reply) noexcept;
    void answer(JSCValue* message, WebKitScriptMessageReply* reply);

    Handler handler_;
    // Reused from one message to the next: each is answered before the next is read.
    InvokeMessageReader reader_;
    std::vector<SignalConnection> connections_;
};

} // namespace vlm::shell
