/*
 * Looks up embedded files, unpacks them and builds the security policy their HTML is served with.
 * Both ways of delivering a document share one policy: content_security_policy makes the text, and
 * document_with_policy unpacks the page and writes that same text into its head. Failures come
 * back as error strings that name the asset's path.
 */
#include "core/assets/asset.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace vlm::assets {

const Asset* find(const AssetTable& table, std::string_view path) {
    // Cuts at the first '?' or '#': "/index.html?offline" is looked up as "/index.html". With
    // neither, the whole path stays.
    path = path.substr(0, path.find_first_of("?#"));
    // The binary search relies on entries being sorted by path; an unsorted table would miss files
    // it holds.
    auto it = std::lower_bound(table.entries.begin(), table.entries.end(), path,
                               [](const Asset& a, std::string_view p) { return a.path < p; });
    if (it == table.entries.end() || it->path != path) return nullptr;
    return &*it;
}

std::expected<std::string, std::string> decompress(const Asset& asset) {
    std::string out(asset.size, '\0');
    std::size_t out_size = out.size();
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
    // out_size goes in as the buffer's capacity and comes back as the bytes written. A stream
    // shorter than asset.size still decodes successfully, so the length is compared as well.
    if (BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &out_size, dst) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        out_size != asset.size)
        return std::unexpected("corrupt asset " + std::string(asset.path));
    return out;
}

std::string content_security_policy(const AssetTable& table, const Asset& document,
                                    std::string_view site) {
    // The configured policy lists no IPC sources: our invoke bridge is a WebKit
    // script message handler, which never travels over a scheme or a socket
    // that connect-src could name.
    std::string csp = "default-src 'self'; script-src 'self'";
    // Hashes must follow script-src directly, before the next ';' ends that directive.
    for (std::string_view h : table.script_hashes)
        csp.append(" ").append(h);
    for (std::string_view h : document.inline_hashes)
        csp.append(" ").append(h);
    csp.append("; style-src 'self'; img-src 'self' data:; connect-src 'self' ").append(site);
    return csp;
}

std::expected<std::string, std::string>
document_with_policy(const AssetTable& table, const Asset& document, std::string_view site) {
    auto text = decompress(document);
    if (!text) return text;
    constexpr std::string_view head = "<head>";
    // Only a bare "<head>" matches; a tag with attributes or in capitals gives the error below.
    const auto at = text->find(head);
    if (at == std::string::npos)
        return std::unexpected("no <head> in " + std::string(document.path));
    std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    // The policy sits inside a double-quoted attribute, which a raw '"' would end early. Its
    // single quotes need no escape.
    for (char c : content_security_policy(table, document, site)) {
        switch (c) {
        case '&':
            meta += "&amp;";
            break;
        case '"':
            meta += "&quot;";
            break;
        case '<':
            meta += "&lt;";
            break;
        default:
            meta += c;
        }
    }
    meta += "\">";
    text->insert(at + head.size(), meta);
    return text;
}

std::string preconnect_link(std::string_view site) {
    std::string link("<");
    link.append(site).append(">; rel=preconnect");
    return link;
}

} // namespace vlm::assets
