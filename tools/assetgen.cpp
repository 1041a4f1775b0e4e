// Build-time generator of the embedded content.
//
// Reads the table of embedded files (web/assets.txt), joins each script from
// its sources into dist/, checks what each source says it takes from the
// others, compresses every served file with Brotli, computes the script
// hashes for the local origin's content-security policy, decodes the 32 x 32
// window icon into RGBA, and writes all of it as a C++ source file; the
// shell's own scripts go into a header as text.

#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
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
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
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

// One line of the table: how the file is made, its name, its sources.
struct Entry {
    std::string kind, name;
    std::vector<std::string> sources;
};

// A line that starts with blanks goes on with the sources of the one before.
std::vector<Entry> read_table(const fs::path& path) {
    std::vector<Entry> table;
    std::istringstream in(read_file(path));
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty()) continue;
        const std::string where = path.string() + ":" + std::to_string(number);
        if (g_ascii_isspace(line[0])) {
            if (table.empty()) die(where + ": sources without a file");
            table.back().sources.insert(table.back().sources.end(), w.begin(), w.end());
            continue;
        }
        if (w.size() < 3) die(where + ": want how, name and sources");
        table.push_back({w[0], w[1], {w.begin() + 2, w.end()}});
    }
    for (const auto& e : table) {
        static const std::set<std::string> kinds = {"file", "module", "document", "shell"};
        if (!kinds.count(e.kind)) die(path.string() + ": " + e.name + ": no such kind " + e.kind);
        if (e.kind == "file" && e.sources.size() != 1) die(e.name + ": a file has one source");
        if (e.kind != "shell" && !e.name.starts_with("/")) die(e.name + ": a served name starts /");
    }
    return table;
}

std::string trim(std::string_view s) {
    while (!s.empty() && g_ascii_isspace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && g_ascii_isspace(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

std::vector<std::string> split(std::string_view s, char by) {
    std::vector<std::string> parts;
    for (std::size_t at = 0;;) {
        std::size_t end = s.find(by, at);
        parts.push_back(trim(s.substr(at, end == std::string_view::npos ? end : end - at)));
        if (end == std::string_view::npos) return parts;
        at = end + 1;
    }
}

// The sources of a script share one scope, so the headers are what keeps that
// scope legible: every source says what it takes and what it gives ("nothing"
// at the least); each name taken, "// Takes: a, b (source); c (the build)",
// must be given by that source ("// Gives: a, b"), earlier in the list; and a
// source gives only what it declares.
void check_names(const Entry& e, const std::vector<std::string>& texts) {
    const std::string web = "web/src/";
    std::map<std::string, std::set<std::string>> given = {{"the build", {"SITE"}}};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& source = e.sources[i];
        const std::string name = source.starts_with(web) ? source.substr(web.size())
                                                         : fs::path(source).filename().string();
        std::set<std::string> gives;
        bool said_takes = false, said_gives = false;
        std::istringstream lines(texts[i]);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("// Takes:")) {
                said_takes = true;
                if (trim(line.substr(9)) == "nothing") continue;
                for (const auto& clause : split(line.substr(9), ';')) {
                    auto open = clause.find(" (");
                    if (open == std::string::npos || !clause.ends_with(")"))
                        die(source + ": a take names its source in parentheses: " + clause);
                    std::string from = clause.substr(open + 2, clause.size() - open - 3);
                    auto giver = given.find(from);
                    if (giver == given.end())
                        die(source + ": takes from " + from + ", which is not earlier in " +
                            e.name);
                    for (const auto& taken : split(clause.substr(0, open), ','))
                        if (!giver->second.count(taken))
                            die(source + ": takes " + taken + " from " + from +
                                ", which does not give it");
                }
            } else if (line.starts_with("// Gives:")) {
                said_gives = true;
                if (trim(line.substr(9)) == "nothing") continue;
                for (const auto& name_given : split(line.substr(9), ',')) {
                    bool declared = false;
                    for (const char* form : {"function ", "class ", "const ", "let "})
                        declared = declared ||
                                   texts[i].find("\n" + std::string(form) + name_given + " ") !=
                                       std::string::npos ||
                                   texts[i].find("\nasync function " + name_given + "(") !=
                                       std::string::npos ||
                                   texts[i].find("\n" + std::string(form) + name_given + "(") !=
                                       std::string::npos;
                    if (!declared)
                        die(source + ": gives " + name_given + " but declares no such name");
                    gives.insert(name_given);
                }
            }
        }
        if (!said_takes || !said_gives)
            die(source + ": says what it takes and what it gives (\"nothing\" at the least)");
        given[name] = std::move(gives);
    }
}

std::string joined(const Entry& e, const std::vector<std::string>& texts, const std::string& site) {
    std::string out = "// Velmora " + e.name.substr(1) + ": generated from";
    for (std::size_t i = 0; i < e.sources.size(); ++i)
        out += (i == 0 ? " " : ", ") + e.sources[i];
    out += ".\n";
    if (e.kind == "document") out += "(function () {\n\"use strict\";\n";
    out += "const SITE = " + js_string(site) + ";\n";
    for (const auto& text : texts)
        out += with_newline(text);
    if (e.kind == "document") out += "})();\n";
    return out;
}

// A C++ string literal, a line of the text to a line of the literal.
std::string cpp_text(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out += "\\n\"\n    \"";
        } else if (c < 0x20 || c >= 0x7f) {
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out += octal;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> opt;
    for (int i = 1; i + 1 < argc; i += 2)
        opt[argv[i]] = argv[i + 1];
    for (const char* key :
         {"--site", "--root", "--table", "--dist", "--out", "--shell-header", "--icon"})
        if (!opt.count(key)) die(std::string("missing ") + key);
    const std::string site = opt["--site"];
    const fs::path root = opt["--root"], dist = opt["--dist"];

    std::map<std::string, std::string> files; // path -> content, sorted by path
    std::string document_script;
    std::ostringstream shell;
    shell << "// Generated by tools/assetgen from web/assets.txt; do not edit.\n#pragma once\n"
             "#include <string_view>\n\nnamespace vlm::shell::scripts {\n";
    for (const auto& e : read_table(root / opt["--table"])) {
        std::vector<std::string> texts;
        for (const auto& source : e.sources)
            texts.push_back(read_file(root / source));
        if (e.kind == "file") {
            files[e.name] = texts[0];
        } else if (e.kind == "shell") {
            std::string text;
            for (const auto& t : texts)
                text += with_newline(t);
            shell << "\n// " << e.sources[0] << "\ninline constexpr std::string_view " << e.name
                  << " =\n    " << cpp_text(text) << ";\n";
        } else {
            check_names(e, texts);
            files[e.name] = joined(e, texts, site);
            if (e.kind == "document") {
                if (!document_script.empty()) die("more than one document script");
                document_script = files[e.name];
            }
        }
    }
    shell << "\n} // namespace vlm::shell::scripts\n";
    if (document_script.empty()) die("no document script");
    write_if_changed(opt["--shell-header"], shell.str());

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
    bytes_array(out, "document_start", document_script);
    auto icon = icon_rgba(opt["--icon"]);
    bytes_array(out, "icon",
                std::string_view(reinterpret_cast<const char*>(icon.data()), icon.size()));
    out << "\nconstexpr AssetTable the_table{entries, script_hashes};\n\n} // namespace\n\n"
           "const AssetTable& table() { return the_table; }\n\n"
           "std::string_view document_start_script() {\n"
           "    return {reinterpret_cast<const char*>(document_start), sizeof "
           "document_start};\n}\n\n"
           "std::span<const std::uint8_t, 4096> window_icon() { return std::span<const "
           "std::uint8_t, 4096>(icon, 4096); }\n\n"
           "} // namespace vlm::assets\n";
    write_if_changed(opt["--out"], out.str());
    return 0;
}
