/*
 * Writes the translations as JSON, splices such JSON into a script between two markers, and swaps
 * marked texts and attributes in HTML during one forward pass. Translations are looked up by
 * English source, so page text is first unescaped and its white space collapsed to match the keys,
 * and the translation found is escaped again on its way out. No document tree is built: tags are
 * found by scanning, and whatever is not replaced is copied through unchanged.
 */
#include "core/locale/page_locale.hpp"

#include "core/data/json.hpp"
#include "core/data/text.hpp"

namespace vlm::locale {
namespace {

constexpr std::string_view begin_marker = "/*vlm-locale*/";
constexpr std::string_view end_marker = "/*vlm-locale-end*/";

// Escapes "<" as \u003c so that no "</script" or "<!--" can appear.
std::string script_safe(std::string json) {
    std::string out;
    out.reserve(json.size());
    for (char c : json) {
        // In JSON a "<" can stand only inside a string, where the escape decodes to the same
        // character, so the data the script reads is unchanged.
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

// HTML text as a browser reads it, for the few references the pages use.
std::string unescape_markup(std::string_view text) {
    static constexpr std::pair<std::string_view, char> refs[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    // Output is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<". A reference missing
    // from the table is copied as written.
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [ref, c] : refs) {
                if (text.substr(i).starts_with(ref)) {
                    out += c;
                    i += ref.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// As xgettext collects an element's text: runs of white space as one space,
// none at either end.
std::string collapsed(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (is_space(c)) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The pointer leads into locale.texts and holds as long as that map entry does; null means the
// caller leaves the English text standing.
const std::string* translation(const PageLocale& locale, std::string_view html_text) {
    auto found = locale.texts.find(collapsed(unescape_markup(html_text)));
    return found == locale.texts.end() ? nullptr : &found->second;
}

// Where the start tag that `at` is inside of ends (its ">"), skipping quoted values.
std::size_t tag_end(std::string_view html, std::size_t at) {
    // Holds the quote character that opened the current value, or 0 outside one, so the ">" in
    // placeholder="a > b" does not end the tag, nor does an apostrophe inside double quotes close
    // the value.
    char quote = 0;
    for (; at < html.size(); ++at) {
        char c = html[at];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return at;
        }
    }
    return std::string_view::npos;
}

} // namespace

std::string page_locale_json(const PageLocale& locale) {
    std::string out = "{\"lang\":";
    json::append_string(out, locale.lang);
    out += ",\"dir\":";
    out += locale.rtl ? "\"rtl\"" : "\"ltr\"";
    out += ",\"formats\":";
    json::append_string(out, locale.formats);
    out += ",\"texts\":{";
    bool first = true;
    for (const auto& [source, text] : locale.texts) {
        // exchange returns the old value, so the first round writes no comma and each later one
        // does.
        if (!std::exchange(first, false)) out += ',';
        json::append_string(out, source);
        out += ':';
        json::append_string(out, text);
    }
    out += "},\"plurals\":{";
    first = true;
    for (const auto& [source, forms] : locale.plurals) {
        if (!std::exchange(first, false)) out += ',';
        json::append_string(out, source);
        out += ":[";
        bool first_form = true;
        for (const auto& [count, text] : forms) {
            if (!std::exchange(first_form, false)) out += ',';
            out += '[';
            json::append_integer(out, count);
            out += ',';
            json::append_string(out, text);
            out += ']';
        }
        out += ']';
    }
    out += "}}";
    // Escaping comes last, over the finished text, so it covers keys and translations alike.
    return script_safe(std::move(out));
}

std::string with_page_locale(std::string_view script, std::string_view locale_json) {
    std::size_t begin = script.find(begin_marker);
    if (begin == std::string_view::npos) return std::string(script);
    // The search starts at the begin marker, so an end marker standing earlier in the script is
    // not taken. Both markers are dropped along with the default between them.
    std::size_t end = script.find(end_marker, begin);
    if (end == std::string_view::npos) return std::string(script);
    std::string out(script.substr(0, begin));
    out += locale_json;
    out += script.substr(end + end_marker.size());
    return out;
}

std::string localized_html(std::string_view html, const PageLocale& locale) {
    std::string out;
    out.reserve(html.size() + 256);
    std::size_t at = 0;
    // <html ...>: the language and direction of the page.
    if (std::size_t open = html.find("<html"); open != std::string_view::npos) {
        std::size_t close = tag_end(html, open);
        if (close != std::string_view::npos) {
            out += html.substr(0, open);
            // The start tag is written anew rather than edited: lang and dir are the attributes it
            // leaves with. If no such tag is found, at stays 0 and the loop below copies from the
            // beginning.
            out += "<html lang=\"" + escape_markup(locale.lang, true) + "\" dir=\"" +
                   (locale.rtl ? "rtl" : "ltr") + "\">";
            at = close + 1;
        }
    }
    // On every round, the input before at has already been dealt with in out. Both breaks rely on
    // this: they leave at where it is, and the final append copies the rest.
    while (at < html.size()) {
        std::size_t open = html.find('<', at);
        if (open == std::string_view::npos) break;
        std::size_t close = tag_end(html, open);
        if (close == std::string_view::npos) break;
        std::string_view tag = html.substr(open, close + 1 - open);
        out += html.substr(at, open - at);
        at = close + 1;
        if (tag.starts_with("<!") || tag.starts_with("</")) {
            out += tag;
            continue;
        }
        // The tag, its translated attributes replaced.
        std::string changed(tag);
        for (std::string_view name :
             {std::string_view(" placeholder=\""), std::string_view(" aria-label=\"")}) {
            // The search runs in changed, not tag, because replacing the placeholder may have
            // shifted the aria-label. The leading space keeps a name such as data-placeholder from
            // matching.
            std::size_t value = changed.find(name);
            if (value == std::string::npos) continue;
            value += name.size();
            std::size_t quote = changed.find('"', value);
            if (quote == std::string::npos) continue;
            // The view into changed is used up before replace alters that string; text points into
            // the locale and so is not affected.
            if (const std::string* text =
                    translation(locale, std::string_view(changed).substr(value, quote - value)))
                changed.replace(value, quote - value, escape_markup(*text, true));
        }
        out += changed;
        // The original tag is tested, so a translated attribute value cannot mark the element.
        if (tag.find(" data-l10n") == std::string_view::npos) continue;
        // The element's text, up to the next tag.
        std::size_t text_end = html.find('<', at);
        if (text_end == std::string_view::npos) text_end = html.size();
        // For "Hello <b>you</b>" just "Hello " is looked up here. With no translation at stays
        // put, and the next round copies the English text.
        if (const std::string* text = translation(locale, html.substr(at, text_end - at))) {
            out += escape_markup(*text, true);
            at = text_end;
        }
    }
    out += html.substr(at);
    return out;
}

} // namespace vlm::locale
