// A local page in the user's language: the served HTML's language, direction
// and marked texts, and the locale put in place of a script's English default.

#include "core/locale/page_locale.hpp"

#include <gtest/gtest.h>

namespace {

using vlm::locale::localized_html;
using vlm::locale::page_locale_json;
using vlm::locale::PageLocale;
using vlm::locale::with_page_locale;

// The texts are looked up by their English original. rtl is not set here, and the tests expect ltr
// from that.
PageLocale german() {
    PageLocale l;
    l.lang = "de";
    l.formats = "de-DE";
    l.texts = {{"Saved catalog", "Gespeicherter Katalog"},
               {"SKU or name", "Artikelnummer oder Name"},
               {"A & B", "A & \"B\" <b>"},
               {"Find a part", "Teil suchen"}};
    return l;
}

TEST(PageLocale, TheHtmlInTheLanguage) {
    // Only the language and direction differ; the texts stay German, which does not matter as the
    // case using it has no marked text.
    PageLocale arabic = german();
    arabic.lang = "ar";
    arabic.rtl = true;
    // A marked text is looked up by what a reader sees: "A &amp; B" is read as "A & B", and line
    // breaks and runs of spaces shrink to single ones. Its translation is escaped again before it
    // goes into the page. A placeholder is translated without a mark.
    struct Case {
        const char* name;
        PageLocale locale;
        std::string html;
        std::string expected;
    } cases[] = {
        {"language and direction; a marked text", german(),
         "<!DOCTYPE html>\n<html lang=\"en\">\n<h1 id=\"h\" data-l10n=\"\">Saved catalog</h1>",
         "<!DOCTYPE html>\n<html lang=\"de\" dir=\"ltr\">\n<h1 id=\"h\" "
         "data-l10n=\"\">Gespeicherter Katalog</h1>"},
        {"right to left", arabic, "<html lang=\"en\"><p>x</p>",
         "<html lang=\"ar\" dir=\"rtl\"><p>x</p>"},
        {"an unmarked text stays", german(), "<h1>Saved catalog</h1>", "<h1>Saved catalog</h1>"},
        {"a text without a translation stays", german(), "<p data-l10n=\"\">Nothing</p>",
         "<p data-l10n=\"\">Nothing</p>"},
        {"white space as xgettext reads it", german(),
         "<span data-l10n=\"\">\n  Find   a part\n</span>",
         "<span data-l10n=\"\">Teil suchen</span>"},
        {"the placeholder", german(), "<input id=\"q\" placeholder=\"SKU or name\"/>",
         "<input id=\"q\" placeholder=\"Artikelnummer oder Name\"/>"},
        {"references read, and the translation escaped", german(),
         "<p data-l10n=\"\">A &amp; B</p>",
         "<p data-l10n=\"\">A &amp; &quot;B&quot; &lt;b&gt;</p>"},
        {"a quoted > in a tag", german(), "<p title=\"a>b\" data-l10n=\"\">Saved catalog</p>",
         "<p title=\"a>b\" data-l10n=\"\">Gespeicherter Katalog</p>"},
        {"comments and end tags pass", german(), "<!-- <p data-l10n=\"\">Saved catalog</p> --></p>",
         "<!-- <p data-l10n=\"\">Saved catalog</p> --></p>"},
        {"a tag that never ends", german(), "<p data-l10n=\"\"", "<p data-l10n=\"\""},
        {"empty", german(), "", ""},
    };
    // The whole output is compared, so everything that is not translated has to come through byte
    // for byte.
    for (const Case& c : cases)
        EXPECT_EQ(localized_html(c.html, c.locale), c.expected) << c.name;
}

TEST(PageLocale, TheScriptsLocale) {
    PageLocale l = german();
    // Each plural form pairs an index with its text, and the JSON keeps them as arrays such as
    // [0,"%s Teile"].
    l.plurals = {{"%s part", {{0, "%s Teile"}, {1, "%s Teil"}}}};
    const std::string json = page_locale_json(l);
    // The texts come out sorted by bytes, not in the order given, so "SKU or name" stands before
    // "Saved catalog". A < is written as an escape, so that no text can close the script element
    // around it.
    EXPECT_EQ(json, "{\"lang\":\"de\",\"dir\":\"ltr\",\"formats\":\"de-DE\",\"texts\":{"
                    "\"A & B\":\"A & \\\"B\\\" \\u003cb>\",\"Find a part\":\"Teil suchen\","
                    "\"SKU or name\":\"Artikelnummer oder Name\","
                    "\"Saved catalog\":\"Gespeicherter Katalog\"},"
                    "\"plurals\":{\"%s part\":[[0,\"%s Teile\"],[1,\"%s Teil\"]]}}");
    // Empty texts and plurals are still written as empty objects, so a script can look things up
    // without checking for them first.
    EXPECT_EQ(
        page_locale_json(PageLocale{}),
        "{\"lang\":\"en\",\"dir\":\"ltr\",\"formats\":\"en-US\",\"texts\":{},\"plurals\":{}}");

    const std::string script =
        "const A = 1;\nconst LOCALE = /*vlm-locale*/ { lang: \"en\" } /*vlm-locale-end*/;\n_(x);";
    // Both markers go along with the default between them, while the semicolon after them stays.
    EXPECT_EQ(with_page_locale(script, "{\"lang\":\"de\"}"),
              "const A = 1;\nconst LOCALE = {\"lang\":\"de\"};\n_(x);");
    EXPECT_EQ(with_page_locale("no locale here", "{}"), "no locale here");
    // Without the end marker it is unknown where the default stops, so the script is returned
    // unchanged.
    EXPECT_EQ(with_page_locale("/*vlm-locale*/ unfinished", "{}"), "/*vlm-locale*/ unfinished");
}

} // namespace
