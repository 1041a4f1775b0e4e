#pragma once

// The invoke bridge's message, as the private world hands it to the native side:
//
//     <document URL> LF <command name as a JSON string> LF <arguments as JSON text>
//
// The URL is the calling document's own, read in the private world; a serialized
// URL never holds a line feed, and JSON text never holds a raw one, so the first
// two line feeds split the message whatever the page put into it. The arguments
// pass through as the page's text: the command's argument reader parses them.
//
// What no command can take is refused unread, so that a page sending huge texts
// costs little: a message longer than max_invoke_message_bytes, and a name
// longer than any command's name can be written.

#include "core/data/json.hpp"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace vlm {

// Far above the largest call a page makes: 20 products (more are refused) of
// 100 variants each, every text at its stored length in 4-byte characters, are
// under 2 MB of JSON. Reading a message of the limit takes the main thread a
// few milliseconds.
inline constexpr std::size_t max_invoke_message_bytes = std::size_t{4} * 1024 * 1024;

// The refusal of a longer message: "invoke request larger than 4194304 bytes".
std::string oversized_invoke_message();

struct InvokeMessage {
    std::string_view document_url;
    std::string_view command;
    std::string_view args_json;
};

// Reads messages; what one read returns points into the message text and into the
// reader, and stays valid until the next read.
class InvokeMessageReader {
  public:
    // "malformed invoke request" when the text is not such a message (no second
    // line feed, a name that is not one JSON string); a name the page wrote that
    // holds what no text can (a lone UTF-16 half) is said back to it:
    // 'command name "app_\ud800version" holds a lone surrogate (\ud800)'.
    // A name longer than any command's written with every character escaped is
    // an unknown command, said back as written (escapes as they stand), cut.
    std::expected<InvokeMessage, std::string> read(std::string_view text);

  private:
    json::Document doc_; // kept: its buffers are reused from one message to the next
};

} // namespace vlm
