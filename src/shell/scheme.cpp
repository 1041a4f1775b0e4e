/*
 * Answers page requests for the program's own URI scheme from the built-in asset table.
 * register_local_scheme hooks on_request into a web context; from then on each request goes
 * through serve, which checks the host, finds and decompresses the asset, and puts HTML and
 * JavaScript into the user's language. The result goes to finish, which builds the response and
 * its headers. An unknown path or host gets a 404 page, while an asset that does not decompress,
 * or an exception, fails the request with a GError instead.
 */
#include "shell/scheme.hpp"

#include "core/assets/asset.hpp"
#include "core/base/config.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/translation.hpp"

#include <string>

namespace vlm::shell {
namespace {

// Runs when the last reference to the GBytes is dropped, which may be long after finish has
// returned.
void free_body(gpointer body) noexcept {
    delete static_cast<std::string*>(body);
}

// Headers beyond the type, each sent when set.
struct ExtraHeaders {
    // Borrowed pointers: the strings need only outlive the call to finish, since the header list
    // copies them.
    const std::string* csp = nullptr;
    const std::string* link = nullptr;
};

void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string body,
            const char* mime, ExtraHeaders extra = {}) {
    // The body moves to the heap because WebKit reads the stream after this function returns; the
    // GBytes points into this string without copying, so it must not be changed from here on. For
    // the path "/x" the 404 body is 14 bytes, and that is also the stream length announced.
    auto* held = new std::string(std::move(body));
    GBytesPtr bytes(g_bytes_new_with_free_func(held->data(), held->size(), free_body, held));
    auto stream =
        GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(
        stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
    webkit_uri_scheme_response_set_content_type(response.get(), mime);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The headers replace what set_content_type recorded, so they carry the type too.
    soup_message_headers_append(headers, "Content-Type", mime);
    if (extra.csp)
        soup_message_headers_append(headers, "Content-Security-Policy", extra.csp->c_str());
    if (extra.link) soup_message_headers_append(headers, "Link", extra.link->c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void not_found(WebKitURISchemeRequest* request, std::string_view path) {
    finish(request, 404, "Not Found", "Not found: " + std::string(path) + "\n",
           "text/plain; charset=utf-8");
}

using GUriPtr = GlibPtr<GUri, g_uri_unref>;

void serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Only velmora://localhost/ is the local origin; other hosts serve nothing.
    GUriPtr parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
    // A URI that does not parse, or has no host, counts as not local and ends in the 404 below.
    bool local_host = parsed && g_strcmp0(g_uri_get_host(parsed.get()), "localhost") == 0;
    std::string_view request_path = path ? path : "";
    const auto& table = assets::table();
    const assets::Asset* asset = local_host ? assets::find(table, request_path) : nullptr;
    if (!asset) return not_found(request, request_path);
    auto content = assets::decompress(*asset);
    if (!content) {
        GErrorPtr error(
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, content.error().c_str()));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    std::string mime(asset->mime);
    // The pages and their scripts in the user's language.
    if (asset->mime == "text/html")
        *content = locale::localized_html(*content, page_locale());
    else if (asset->mime.starts_with("text/javascript"))
        *content = locale::with_page_locale(*content, page_locale_json());
    if (asset->mime == "text/html") {
        // Built for this one asset, and kept in a local because finish receives only its address.
        std::string csp = assets::content_security_policy(table, *asset, config::SITE);
        // Only the page the window opens on goes on to the site at once.
        std::string link;
        // The whole URI must match, so the same page asked for with a query added gets no Link
        // header.
        if (uri && std::string_view(uri) == config::local_page)
            link = assets::preconnect_link(config::SITE);
        finish(request, 200, "OK", std::move(*content), mime.c_str(),
               {.csp = &csp, .link = link.empty() ? nullptr : &link});
    } else {
        finish(request, 200, "OK", std::move(*content), mime.c_str());
    }
}

void on_request(WebKitURISchemeRequest* request, gpointer) noexcept {
    // WebKit calls this from C code, which an exception must not cross. Finishing the request is
    // the last thing serve does on every path, so one caught here is still unanswered and can be
    // failed.
    try {
        serve(request);
    } catch (const std::exception& e) {
        GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what()));
        webkit_uri_scheme_request_finish_error(request, error.get());
    }
}

} // namespace

void register_local_scheme(WebKitWebContext* context) {
    std::string scheme(config::local_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, nullptr, nullptr);
    // Secure, so site pages may navigate to it without mixed-content blocking;
    // deliberately not "local", or https pages could not navigate to it at all.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

} // namespace vlm::shell
