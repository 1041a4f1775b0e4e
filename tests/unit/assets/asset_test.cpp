/*
 * Checks the web files built into the program against the files on disk and against the policy
 * that guards them. The tests share the asset table: a path is looked up to get an entry, and the
 * entry is decompressed to its content or passed on to build its Content-Security-Policy. Expected
 * policies are mostly spelled out as whole strings, so a change in directive order or spacing
 * fails here. The last test reads pixels of the window icon and does not use the table.
 */
#include "core/assets/asset.hpp"
#include "core/base/config.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace assets = vlm::assets;

// Binary mode keeps line endings as they are, which the byte comparison needs. A file that cannot
// be opened reads as an empty string.
std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(AssetTable, HoldsExactlyTheWebFilesWithTheirTypes) {
    const auto& t = assets::table();
    struct Case {
        std::string_view path, mime;
    } cases[] = {{"/store_pages.js", "text/javascript"}, {"/error.css", "text/css"},
                 {"/error.html", "text/html"},           {"/error.js", "text/javascript"},
                 {"/index.html", "text/html"},           {"/offline.css", "text/css"},
                 {"/offline.js", "text/javascript"}};
    // Seven entries, together with seven different paths found below, leave no room for an
    // unlisted file; a new web file needs a row here.
    ASSERT_EQ(t.entries.size(), std::size(cases));
    // The leading slash is cut before the join because appending an absolute path to a filesystem
    // path would replace the dist directory.
    for (const auto& c : cases) {
        const auto* a = assets::find(t, c.path);
        ASSERT_NE(a, nullptr) << c.path;
        EXPECT_EQ(a->mime, c.mime);
        auto content = assets::decompress(*a);
        ASSERT_TRUE(content.has_value());
        // Each file is the built dist/ file, byte for byte.
        EXPECT_EQ(*content,
                  read(std::filesystem::path(VLM_BINARY_DIR) / "dist" / c.path.substr(1)));
    }
}

TEST(AssetTable, LookupIgnoresQueryAndRejectsOtherPaths) {
    const auto& t = assets::table();
    // Pointers are compared, so both spellings must reach the very same entry.
    EXPECT_EQ(assets::find(t, "/index.html?offline"), assets::find(t, "/index.html"));
    EXPECT_EQ(assets::find(t, "/index.html#x"), assets::find(t, "/index.html"));
    // Matching is case-sensitive and needs the leading slash; neither a bare "/" nor ".." is
    // resolved to a page.
    for (std::string_view p : {"/", "", "index.html", "/INDEX.html", "/index.html/", "/nope",
                               "/../index.html", "/dist/index.html"})
        EXPECT_EQ(assets::find(t, p), nullptr) << p;
}

TEST(AssetTable, PolicyHasTheScriptHashesInTableOrder) {
    const auto& t = assets::table();
    ASSERT_EQ(t.script_hashes.size(), 3u); // error.js, offline.js, store_pages.js
    const auto* index = assets::find(t, "/index.html");
    EXPECT_TRUE(index->inline_hashes.empty()); // the page has no inline script
    EXPECT_TRUE(assets::find(t, "/error.html")->inline_hashes.empty());
    std::string expected = "default-src 'self'; script-src 'self' " +
                           std::string(t.script_hashes[0]) + " " + std::string(t.script_hashes[1]) +
                           " " + std::string(t.script_hashes[2]) +
                           "; style-src 'self'; img-src 'self' data:; connect-src 'self' " +
                           std::string(vlm::config::SITE);
    EXPECT_EQ(assets::content_security_policy(t, *index, vlm::config::SITE), expected);
    for (auto h : t.script_hashes) {
        EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("='")) << h; // 32 bytes -> one '='
        // The opening quote and "sha256-" take 8 characters, base64 of 32 bytes takes 11 groups of
        // 4, and the closing quote takes 1: 53 in all.
        EXPECT_EQ(h.size(), 8u + 44u + 1u);
    }
}

TEST(AssetTable, ADocumentShownWithoutHeadersCarriesTheSamePolicyFirstInItsHead) {
    const auto& t = assets::table();
    const auto* page = assets::find(t, "/error.html");
    auto served = assets::decompress(*page);
    auto shown = assets::document_with_policy(t, *page, "https://store.example:8443");
    ASSERT_TRUE(served && shown);
    const std::string meta =
        "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
        assets::content_security_policy(t, *page, "https://store.example:8443") + "\">";
    // Before the page's own elements, so nothing it loads escapes the policy.
    const auto head = served->find("<head>") + 6;
    // The offset lies just past the six characters of the opening head tag; the rest of the page
    // must stay unchanged.
    EXPECT_EQ(*shown, served->substr(0, head) + meta + served->substr(head));
    // A site with a character that would end the attribute cannot break out of it.
    auto odd = assets::document_with_policy(t, *page, "https://a.example\"><script>");
    ASSERT_TRUE(odd);
    // The quote and the less-than sign are escaped while greater-than stays. The final quote and
    // bracket are the meta element's own end, as the site comes last in the policy.
    EXPECT_NE(odd->find("a.example&quot;>&lt;script>\">"), std::string::npos);
}

TEST(AssetTable, InjectedScriptIsTheServedOneAndKnowsTheSite) {
    auto served = assets::decompress(*assets::find(assets::table(), "/store_pages.js"));
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(assets::document_start_script(), *served);
    // The page scripts and the native side take the site from the same build option.
    std::string site_line = "const SITE = \"" + std::string(vlm::config::SITE) + "\";";
    // The match is on exact text, spacing included, so reformatting that line in the scripts fails
    // the test.
    EXPECT_NE(served->find(site_line), std::string::npos);
    auto offline = assets::decompress(*assets::find(assets::table(), "/offline.js"));
    EXPECT_NE(offline->find(site_line), std::string::npos);
}

TEST(AssetTable, WindowIconHasTransparentCorners) {
    auto icon = assets::window_icon();
    // Rows are 32 pixels of 4 bytes with alpha last: (31, 31) gives 1023 * 4 + 3 = 4095, the last
    // byte of a 32 by 32 icon.
    auto alpha = [&](int x, int y) { return icon[static_cast<std::size_t>((y * 32 + x) * 4 + 3)]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(31, 0), 0);
    EXPECT_EQ(alpha(0, 31), 0);
    EXPECT_EQ(alpha(31, 31), 0);
    EXPECT_GT(alpha(16, 16), 200); // the mark itself is opaque
}

} // namespace
