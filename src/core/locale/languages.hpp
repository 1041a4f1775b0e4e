#pragma once

// The user's languages as the web knows them: BCP 47 tags ("de-DE") from the
// locale names of the C library and of GLib ("de_DE.UTF-8@euro").

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::locale {

// "de_DE.UTF-8@euro" -> "de-DE", "ja" -> "ja". Nothing for the C and POSIX
// locales ("C", "C.UTF-8", "POSIX") and for a name that is no language.
std::optional<std::string> language_tag(std::string_view locale_name);

// The tags of a language list, most wanted first (g_get_language_names gives
// "de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"), each once.
std::vector<std::string> language_tags(std::span<const std::string_view> locale_names);

// The language a message catalog is written in, from its header entry
// ("Language: pt_BR\n" -> "pt-BR"); nothing when the header names none.
std::optional<std::string> catalog_language(std::string_view header);

} // namespace vlm::locale
