#pragma once

// The embedded web content: a table of Brotli-compressed files served under the
// local origin, with the script hashes that go into its content-security policy.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vlm::assets {

struct Asset {
    std::string_view path; // with a leading "/"
    std::string_view mime;
    std::span<const std::uint8_t> brotli;
    std::size_t size; // decompressed size in bytes
    // Hashes of the document's own inline scripts (HTML files only).
    std::span<const std::string_view> inline_hashes;
};

struct AssetTable {
    std::span<const Asset> entries;                  // sorted by path
    std::span<const std::string_view> script_hashes; // one per JavaScript file, table order
};

// The table generated from web/assets.txt when the program is built.
const AssetTable& table();
// The script run at the start of every top-level document of the window,
// uncompressed: the same bytes as the table's "/store_pages.js".
std::string_view document_start_script();
// The default window icon: 32 x 32 RGBA, rows top to bottom.
std::span<const std::uint8_t, 4096> window_icon();

// Looks a request path up in the table; the query and fragment play no part.
const Asset* find(const AssetTable& table, std::string_view path);

std::expected<std::string, std::string> decompress(const Asset& asset);

// The Content-Security-Policy header for an HTML document of the table.
std::string content_security_policy(const AssetTable& table, const Asset& document,
                                    std::string_view site);

// An HTML document of the table for showing without the scheme's response
// headers (a page put in place of a load that failed): its text with the same
// policy as a <meta http-equiv> element first in its head, ahead of anything
// it loads.
std::expected<std::string, std::string>
document_with_policy(const AssetTable& table, const Asset& document, std::string_view site);

// The Link header of the start page: the engine opens a connection to the site
// while the page loads, so the page's probe of the site does not wait for one.
// No request is made until the page makes one.
std::string preconnect_link(std::string_view site);

} // namespace vlm::assets
