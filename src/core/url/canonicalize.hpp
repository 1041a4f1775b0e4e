#pragma once

// Canonicalization of single URL components, as the URL Pattern Standard uses them: each
// one runs the URL Standard's basic URL parser from one state (a state override) on a
// dummy URL record. https://urlpattern.spec.whatwg.org/#canon-encoding-callbacks

#include <optional>
#include <string>
#include <string_view>

namespace vlm::url {

// Each returns the canonical text, or nothing where the standard throws a TypeError (and,
// for the pathname, search and hash, where the URL would not fit in 4 GiB).
[[nodiscard]] std::optional<std::string> canonicalize_protocol(std::string_view value);
[[nodiscard]] std::string canonicalize_username(std::string_view value);
[[nodiscard]] std::string canonicalize_password(std::string_view value);
[[nodiscard]] std::optional<std::string> canonicalize_hostname(std::string_view value);
[[nodiscard]] std::optional<std::string> canonicalize_ipv6_hostname(std::string_view value);
// `protocol_value`, when given, decides which port is the default and so written as "";
// without it the dummy URL's scheme, https, does.
[[nodiscard]] std::optional<std::string>
canonicalize_port(std::string_view port_value,
                  std::optional<std::string_view> protocol_value = std::nullopt);
[[nodiscard]] std::optional<std::string> canonicalize_pathname(std::string_view value);
[[nodiscard]] std::optional<std::string> canonicalize_opaque_pathname(std::string_view value);
[[nodiscard]] std::optional<std::string> canonicalize_search(std::string_view value);
[[nodiscard]] std::optional<std::string> canonicalize_hash(std::string_view value);

} // namespace vlm::url
