// Build-time generator of the embedded web content.
//
// Joins the web sources into dist/ (bridge.js from wedge + bridge, offline.js
// from wedge + catalog + offline; index.html, offline.css and the error page's
// error.html, error.js and error.css as they are), compresses
// every file with Brotli, computes the script hashes for the local origin's
// content-security policy, decodes the 32 x 32 window icon into RGBA, and
// writes all of it as a C++ source file.

#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "assetgen: %s\n", message.c_str());
    std::exit(1);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes only when the content changed, so unchanged outputs keep their times.
void write_if_changed(const fs::path& path, const std::string& content) {
    std::error_code ec;
    if (fs::exists(path, ec) && read_file(path) == content) return;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) die("cannot write " + path.string());
}

std::string with_newline(std::string s) {
    if (!s.empty() && s.back() != '\n') s.push_back('\n');
    return s;
}

std::string js_string(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

std::string sha256_source(std::string_view bytes) {
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()),
                      static_cast<gssize>(bytes.size()));
    guint8 digest[32];
    gsize len = sizeof digest;
    g_checksum_get_digest(sum, digest, &len);
    g_checksum_free(sum);
    gchar* b64 = g_base64_encode(digest, len);
    std::string source = std::string("'sha256-") + b64 + "'";
    g_free(b64);
    return source;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
    return s;
}

// The content of each inline <script> element that has any. Our own pages are
// simple HTML; a script element ends at the first "</script".
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> scripts;
    std::string l = lower(html);
    std::size_t pos = 0;
    while ((pos = l.find("<script", pos)) != std::string::npos) {
        char after = pos + 7 < l.size() ? l[pos + 7] : '\0';
        if (after != '>' && !g_ascii_isspace(after) && after != '/') {
            pos += 7;
            continue;
        }
        std::size_t open_end = l.find('>', pos);
        if (open_end == std::string::npos) break;
        std::size_t close = l.find("</script", open_end);
        if (close == std::string::npos) close = l.size();
        std::string body = html.substr(open_end + 1, close - open_end - 1);
        if (!body.empty()) scripts.push_back(body);
        pos = close;
    }
    return scripts;
}

std::string brotli(const std::string& in) {
    std::string out(BrotliEncoderMaxCompressedSize(in.size()), '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                               in.size(), reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        die("brotli failed");
    out.resize(size);
    return out;
}

std::string mime_for(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    if (ext == ".html") return "text/html";
    if (ext == ".css") return "text/css";
    if (ext == ".js") return "text/javascript";
    die("no content type for " + path);
}

std::vector<std::uint8_t> icon_rgba(const fs::path& png) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), &error);
    if (!pixbuf) die("cannot decode " + png.string() + ": " + error->message);
    int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    if (w != 32 || h != 32 || !gdk_pixbuf_get_has_alpha(pixbuf) ||
        gdk_pixbuf_get_n_channels(pixbuf) != 4 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        die(png.string() + " is not a 32 x 32 RGBA image");
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<std::uint8_t> rgba;
    rgba.reserve(4096);
    for (int y = 0; y < 32; ++y)
        rgba.insert(rgba.end(), pixels + y * stride, pixels + y * stride + 128);
    g_object_unref(pixbuf);
    return rgba;
}

void bytes_array(std::ostringstream& out, const std::string& name, std::string_view bytes) {
    out << "alignas(16) constexpr std::uint8_t " << name << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) out << "\n   ";
        out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
    }
    out << "\n};\n";
}

std::string cpp_string(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> opt;
    for (int i = 1; i + 1 < argc; i += 2)
        opt[argv[i]] = argv[i + 1];
    for (const char* key : {"--site", "--src", "--dist", "--out", "--icon"})
        if (!opt.count(key)) die(std::string("missing ") + key);
    const std::string site = opt["--site"];
    const fs::path src = opt["--src"], dist = opt["--dist"];

    const std::string site_line = "const SITE = " + js_string(site) + ";\n";
    std::map<std::string, std::string> files; // path -> content, sorted by path
    files["/bridge.js"] =
        "// Velmora page bridge: generated from web/src/wedge.js and web/src/bridge.js.\n"
        "(function () {\n\"use strict\";\n" +
        site_line + with_newline(read_file(src / "wedge.js")) +
        with_newline(read_file(src / "bridge.js")) + "})();\n";
    files["/offline.js"] =
        "// Velmora offline page: generated from web/src/wedge.js, web/src/catalog.js and "
        "web/src/offline.js.\n" +
        site_line + with_newline(read_file(src / "wedge.js")) +
        with_newline(read_file(src / "catalog.js")) + with_newline(read_file(src / "offline.js"));
    files["/index.html"] = read_file(src / "index.html");
    files["/offline.css"] = read_file(src / "offline.css");
    // The page shown when a store page cannot be loaded.
    for (const char* name : {"error.html", "error.js", "error.css"})
        files[std::string("/") + name] = read_file(src / name);

    // dist/ holds exactly the table's files.
    std::error_code ec;
    if (fs::exists(dist, ec))
        for (const auto& entry : fs::directory_iterator(dist))
            if (!files.count("/" + entry.path().filename().string())) fs::remove_all(entry.path());
    for (const auto& [path, content] : files)
        write_if_changed(dist / path.substr(1), content);

    std::ostringstream out;
    out << "// Generated by tools/assetgen from web/src; do not edit.\n"
           "#include \"core/assets/asset.hpp\"\n\n#include <array>\n\n"
           "namespace vlm::assets {\nnamespace {\n\n";
    std::vector<std::string> script_hashes;
    int index = 0;
    for (const auto& [path, content] : files) {
        bytes_array(out, "data_" + std::to_string(index), brotli(content));
        std::vector<std::string> inline_hashes;
        if (path.ends_with(".html"))
            for (const auto& script : inline_scripts(content))
                inline_hashes.push_back(sha256_source(script));
        out << "constexpr std::array<std::string_view, " << inline_hashes.size() << "> inline_"
            << index << " = {";
        for (const auto& h : inline_hashes)
            out << cpp_string(h) << ", ";
        out << "};\n\n";
        if (path.ends_with(".js")) script_hashes.push_back(sha256_source(content));
        ++index;
    }
    out << "constexpr Asset entries[] = {\n";
    index = 0;
    for (const auto& [path, content] : files) {
        out << "    {" << cpp_string(path) << ", " << cpp_string(mime_for(path)) << ", data_"
            << index << ", " << content.size() << ", inline_" << index << "},\n";
        ++index;
    }
    out << "};\n\nconstexpr std::string_view script_hashes[] = {\n";
    for (const auto& h : script_hashes)
        out << "    " << cpp_string(h) << ",\n";
    out << "};\n\n";
    bytes_array(out, "bridge", files["/bridge.js"]);
    auto icon = icon_rgba(opt["--icon"]);
    bytes_array(out, "icon",
                std::string_view(reinterpret_cast<const char*>(icon.data()), icon.size()));
    out << "\nconstexpr AssetTable the_table{entries, script_hashes};\n\n} // namespace\n\n"
           "const AssetTable& table() { return the_table; }\n\n"
           "std::string_view bridge_script() {\n"
           "    return {reinterpret_cast<const char*>(bridge), sizeof bridge};\n}\n\n"
           "std::span<const std::uint8_t, 4096> window_icon() { return std::span<const "
           "std::uint8_t, 4096>(icon, 4096); }\n\n"
           "} // namespace vlm::assets\n";
    write_if_changed(opt["--out"], out.str());
    return 0;
}
