/*
 * Checks the catalog of saved products in saved.json: which slugs and part numbers are accepted,
 * how incoming products are cleaned, merged and capped, the exact text on disk, and what happens
 * when the file is damaged or the system refuses. Most tests put a file in place, call
 * save_products and read the result back, so the merge rules are seen through the disk and not
 * called directly. The fixture gives each test its own directory, state and captured warnings. The
 * damage test builds these afresh for each case, because it counts the copies and warnings that
 * one case leaves.
 */
#include "core/data/catalog.hpp"

#include "core/data/app_state.hpp"
#include "support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <sys/stat.h>

namespace vlm {
namespace {

using test::names_starting;
using test::product;
using test::read_text;
using test::seed;
using test::slugs;
using test::stored;
using test::variant;
using test::write_text;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// times counts pieces, not bytes: 130 euro signs make 390 bytes. The length limits below are in
// characters, so multi-byte pieces tell the two apart.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out.append(piece);
    return out;
}

TEST(CatalogRules, Slugs) {
    struct Case {
        std::string slug;
        bool valid;
    };
    // 120 characters is the longest slug. The last case passes its length explicitly, because a
    // plain literal would end at the NUL and become the valid slug "a".
    const Case cases[] = {
        {"brake-pad-2", true},
        {std::string(120, 'a'), true},
        {std::string(121, 'a'), false},
        {"", false},
        {"Brake-pad", false},
        {"brake_pad", false},
        {"brake pad", false},
        {"brak\xC3\xA9", false},
        {"a.b", false},
        {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_valid_slug(c.slug), c.valid) << c.slug;
}

TEST(CatalogRules, PartNumbers) {
    // These are 65 characters, one more than a part number may have. The first two cases drop the
    // final hyphen and the leading A in turn, so between them each allowed character is tried
    // within the limit of 64.
    const std::string allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-";
    struct Case {
        std::string sku;
        bool valid;
    };
    const Case cases[] = {
        {allowed.substr(0, 64), true},
        {allowed.substr(1, 64), true},
        {allowed + "x", false},
        {std::string(65, 'A'), false},
        {"", false},
        {"AB 12", false},
        {"AB/12", false},
        {"AB+12", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_valid_sku(c.sku), c.valid) << c.sku;
}

class CatalogStore : public ::testing::Test {
  protected:
    // Declared first, so capturing begins before the directory and the state exist and ends after
    // they are gone.
    test::CapturedWarnings warnings;
    // Must stay above state, which is built from its path: members are initialised in the order of
    // their declaration.
    test::TempDir dir;
    AppState state{dir.path(), Settings{}, nullptr};
    std::filesystem::path file() const { return dir / "saved.json"; }
};

// The merge rules, through the save the program runs: saved, then read back.
using CatalogMerge = CatalogStore;

TEST_F(CatalogMerge, ValidatesAndTrims) {
    // Prices from 0 to 100000000 are accepted at both ends, and a missing price is allowed. One
    // step beyond either end drops the variant, as does a part number that is empty, too long or
    // holds a space. Three of the eight variants remain.
    Product p = product("p", {variant("ok-zero", 0), variant("ok-max", 100000000),
                              variant("too-high", 100000001), variant("negative", -1),
                              variant("null-price", std::nullopt), variant("bad sku"), variant(""),
                              variant(std::string(65, 'X'))});
    // The tab, the line feed and U+0085, a control character of two bytes in UTF-8, are removed
    // without a space in their place.
    p.name = "Brake\tpad\nfront\xC2\x85" + repeat("n", 250);
    p.category = repeat("\xE2\x82\xAC", 130); // euro signs: 3 bytes, 1 character each
    p.variants[0].name = repeat("v", 170);
    p.variants[0].stock = "  5 left\r\n" + repeat("s", 50);
    ASSERT_TRUE(save_products(state, {{p}}, "2024-05-01T10:00:00Z" + repeat("z", 30)));
    Saved merged = stored(state);

    ASSERT_EQ(merged.items.size(), 1u);
    // From here on this name hides the stored() helper, so the read back from disk has to come
    // before it.
    const Product& stored = merged.items[0];
    // Control characters go first and the cut comes after: "Brakepadfront" is 13 characters, and
    // 187 of the 250 n's fill it up to 200.
    EXPECT_EQ(stored.name, "Brakepadfront" + repeat("n", 187));
    EXPECT_EQ(stored.category, repeat("\xE2\x82\xAC", 120));
    ASSERT_EQ(stored.variants.size(), 3u);
    EXPECT_EQ(stored.variants[0].sku, "ok-zero");
    EXPECT_EQ(stored.variants[0].name, repeat("v", 160));
    // The leading spaces are kept and count: 8 characters before the s's leave room for 32 under
    // the limit of 40.
    EXPECT_EQ(stored.variants[0].stock, "  5 left" + repeat("s", 32));
    EXPECT_EQ(stored.variants[1].base_price_cents, 100000000);
    EXPECT_EQ(stored.variants[2].sku, "null-price");
    EXPECT_EQ(stored.variants[2].base_price_cents, std::nullopt);
    // The time is cut like other text, not checked as a date: its 20 characters and 20 of the z's
    // make 40.
    EXPECT_EQ(merged.at, "2024-05-01T10:00:00Z" + repeat("z", 20));
}

TEST_F(CatalogMerge, VariantCapAndEmptyProducts) {
    std::vector<Variant> many;
    for (int i = 0; i < 61; ++i)
        many.push_back(variant("V" + std::to_string(i)));
    std::vector<Variant> cap_then_bad = std::vector<Variant>(many.begin(), many.begin() + 60);
    cap_then_bad.push_back(variant("bad sku")); // beyond the cap: never examined
    // A product that loses all its variants is dropped whole: "bad sku" fails on its name and "x"
    // on its price of -5, so "all-dropped" disappears although its slug is valid.
    std::vector<Product> incoming = {product("many", many),
                                     product("all-dropped", {variant("bad sku"), variant("x", -5)}),
                                     product("no-variants"), product("cap-then-bad", cap_then_bad)};
    // A product made by the helper without a variant list still survives a save elsewhere in these
    // tests, so the empty list has to be made by hand.
    incoming[2].variants.clear();

    ASSERT_TRUE(save_products(state, incoming, "t"));
    Saved merged = stored(state);
    EXPECT_THAT(slugs(merged), ElementsAre("many", "cap-then-bad"));
    ASSERT_EQ(merged.items[0].variants.size(), 60u);
    // V0 to V59 fill the cap of 60, and the variant left out is the last one given, V60.
    EXPECT_EQ(merged.items[0].variants.back().sku, "V59");
}

TEST_F(CatalogMerge, OrderReplacementAndCap) {
    // The stored b is dropped in favour of the incoming one, which moves to the front. The
    // untouched a and c keep their order behind the new products.
    seed(state, std::vector{product("a"), product("b"), product("c")}, "old");
    Product new_b = product("b", {variant("NEW")});
    ASSERT_TRUE(save_products(state, {{new_b, product("d"), product("d")}}, "new"));
    Saved merged = stored(state);
    // Newest first, in incoming order; duplicates within one call are both kept.
    EXPECT_THAT(slugs(merged), ElementsAre("b", "d", "d", "a", "c"));
    EXPECT_EQ(merged.items[0].variants[0].sku, "NEW");
    EXPECT_EQ(merged.at, "new");

    std::vector<Product> full;
    for (int i = 0; i < 300; ++i)
        full.push_back(product("p" + std::to_string(i)));
    // One save accepts at most 20 products, so a full catalog of 300 has to be put in place by
    // seed.
    seed(state, full, "old");
    ASSERT_TRUE(save_products(state, {{product("x"), product("p5")}}, "new"));
    merged = stored(state);
    ASSERT_EQ(merged.items.size(), 300u);
    EXPECT_EQ(merged.items[0].slug, "x");
    EXPECT_EQ(merged.items[1].slug, "p5");
    EXPECT_EQ(merged.items[2].slug, "p0");
    // The old p5 is taken out before the cap applies: 299 old products and 2 new ones make 301, so
    // one falls off the end. p0 to p4 sit at 2 to 6, and p6 follows at 7.
    EXPECT_EQ(merged.items[7].slug, "p6");
    EXPECT_EQ(merged.items.back().slug, "p298"); // p299, the oldest, is gone
}

TEST_F(CatalogMerge, NothingSurvivesKeepsEverything) {
    // Existing products are not validated or capped again: written back byte for
    // byte, the control character's escape included.
    const std::string existing =
        R"({"at":"kept","items":[{"slug":"UPPER-not-a-slug","name":"a\u0001b","category":"C",)"
        R"("variants":[{"sku":"bad sku","name":"","base_price_cents":999999999999,"stock":""}]}]})";
    write_text(file(), existing);
    // One product fails on its slug, the other on its single variant's part number. With nothing
    // accepted the time stays "kept" too, since the new one is taken along with accepted products.
    ASSERT_TRUE(
        save_products(state, {{product("Bad Slug"), product("x", {variant("a b")})}}, "ignored"));
    EXPECT_EQ(*read_text(file()), existing);
    ASSERT_TRUE(save_products(state, {}, "ignored"));
    EXPECT_EQ(*read_text(file()), existing);
    // The literal is split because a hex escape takes in as many hex digits as follow, and b is
    // one of them.
    EXPECT_EQ(stored(state).items.at(0).name, "a\x01"
                                              "b");
}

TEST_F(CatalogStore, ExactCompactForm) {
    EXPECT_EQ(read_products_json(state), R"({"at":"","items":[]})");
    // Saving nothing still creates the missing file, with an empty time instead of the one passed
    // in.
    ASSERT_TRUE(save_products(state, {}, "ignored"));
    EXPECT_EQ(*read_text(file()), R"({"at":"","items":[]})");

    const Product pad{"brake-pad",
                      "Pad \"Pro\" \xC3\xA9\\",
                      "Brakes",
                      {Variant{"BP-1", "", 1999, "3"}, Variant{"BP-2", "x", std::nullopt, ""}}};
    ASSERT_TRUE(save_products(state, {{pad}}, "2024-05-01"));
    // The bytes of the accented letter need an ordinary literal, because escapes are not decoded
    // inside a raw one. The text pins the member order, UTF-8 written as it is, escapes for the
    // quote and the backslash, and null for a missing price.
    const std::string expected =
        R"({"at":"2024-05-01","items":[{"slug":"brake-pad","name":"Pad \"Pro\" )"
        "\xC3\xA9"
        R"(\\","category":"Brakes","variants":[{"sku":"BP-1","name":"","base_price_cents":1999,)"
        R"("stock":"3"},{"sku":"BP-2","name":"x","base_price_cents":null,"stock":""}]}]})";
    EXPECT_EQ(*read_text(file()), expected);
    EXPECT_EQ(read_products_json(state), expected);
    auto back = parse_saved(expected);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, (Saved{"2024-05-01", {pad}}));
}

TEST(CatalogFile, UnreadableShapes) {
    const std::string variant_ok = R"({"sku":"S","name":"n","base_price_cents":1,"stock":"s"})";
    // Wraps one variant in an otherwise good catalog, so an error's path is items[0].variants[0]
    // and its cause lies in the variant text.
    auto doc = [&](std::string_view variant_text) {
        return R"({"at":"t","items":[{"slug":"p","name":"n","category":"c","variants":[)" +
               std::string(variant_text) + "]}]}";
    };
    struct Case {
        const char* name;
        std::string text;
        const char* error; // nullptr: readable
    };
    // Unknown members may appear and even repeat, like x here, while a second "at" is an error.
    // 9223372036854775808 is 2 to the power of 63, one more than a signed 64-bit integer holds, so
    // it is reported as out of range and not as a wrong type. An absent price is readable, but an
    // absent stock is not.
    const Case cases[] = {
        {"valid", doc(variant_ok), nullptr},
        {"absent price", doc(R"({"sku":"S","name":"n","stock":"s"})"), nullptr},
        {"unknown members skipped", R"({"x":[1,{"y":null}],"at":"t","items":[],"at2":1,"x":2})",
         nullptr},
        {"white space around", " \n" + doc(variant_ok) + "\r\n\t ", nullptr},
        {"no at", R"({"items":[]})", "at: missing"},
        {"at twice", R"({"at":"a","at":"b","items":[]})", "at: given twice"},
        {"no stock", doc(R"({"sku":"S","name":"n","base_price_cents":1})"),
         "items[0].variants[0].stock: missing"},
        {"fractional price", doc(R"({"sku":"S","name":"n","base_price_cents":1.5,"stock":"s"})"),
         "items[0].variants[0].base_price_cents: expected an integer or null"},
        {"price beyond int64",
         doc(R"({"sku":"S","name":"n","base_price_cents":9223372036854775808,"stock":"s"})"),
         "items[0].variants[0].base_price_cents: out of range"},
        {"price as text", doc(R"({"sku":"S","name":"n","base_price_cents":"1","stock":"s"})"),
         "items[0].variants[0].base_price_cents: expected an integer or null"},
        {"null name", doc(R"({"sku":"S","name":null,"base_price_cents":1,"stock":"s"})"),
         "items[0].variants[0].name: expected a string"},
        {"items not an array", R"({"at":"t","items":{}})", "items: expected an array"},
        {"item not an object", R"({"at":"t","items":[[]]})", "items[0]: expected an object"},
        {"trailing text", doc(variant_ok) + "x", "not valid JSON"},
        {"top-level array", "[]", "expected an object"},
        {"empty", "", "not valid JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto saved = parse_saved(c.text);
        if (c.error == nullptr) {
            EXPECT_TRUE(saved) << saved.error().text();
        } else {
            ASSERT_FALSE(saved);
            // Comparing the beginning leaves room for detail after the message, such as what the
            // JSON parser adds.
            EXPECT_THAT(saved.error().text(), ::testing::StartsWith(c.error));
        }
    }
}

TEST_F(CatalogStore, UnreadableFileReadsAsEmpty) {
    const std::string empty = R"({"at":"","items":[]})";
    EXPECT_EQ(read_products_json(state), empty); // missing
    write_text(file(), R"({"at":"t","items":[{"slug":"p"}]})");
    EXPECT_EQ(read_products_json(state), empty);
    // The name has to be free before each new kind of entry is made, as neither a directory nor a
    // FIFO can be created over an existing file.
    std::filesystem::remove(file());
    std::filesystem::create_directory(file());
    EXPECT_EQ(read_products_json(state), empty);
    std::filesystem::remove(file());
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. A reader
    // that simply opened the path would hang the test.
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    EXPECT_EQ(read_products_json(state), empty); // and does not block
}

TEST_F(CatalogStore, FirstSaveCreatesTheFileAndReadReturnsIt) {
    EXPECT_EQ(read_products_json(state), R"({"at":"","items":[]})");
    ASSERT_TRUE(save_products(state, {{product("brake-pad")}}, "at-1"));
    Saved saved = stored(state);
    EXPECT_EQ(saved.at, "at-1");
    EXPECT_THAT(slugs(saved), ElementsAre("brake-pad"));
    // A read hands out the very text on disk, so the form pinned above is also what a caller
    // receives.
    EXPECT_EQ(read_products_json(state), *read_text(file()));
    EXPECT_THAT(names_starting(dir.path(), "saved.tmp"), IsEmpty());
}

TEST_F(CatalogStore, IncomingLimit) {
    std::vector<Product> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back(product("p" + std::to_string(i)));
    ASSERT_TRUE(save_products(state, twenty, "a"));
    const std::string before = *read_text(file());

    twenty.push_back(product("p20"));
    // 20 products pass and 21 are refused as a whole; the batch is not cut down to the limit.
    auto result = save_products(state, twenty, "b");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "too many products");
    EXPECT_EQ(*read_text(file()), before);

    // A directory without a catalog shows that the limit is checked before the save creates
    // anything.
    test::TempDir fresh;
    AppState other{fresh.path(), Settings{}, nullptr};
    EXPECT_FALSE(save_products(other, twenty, "b"));
    EXPECT_TRUE(std::filesystem::is_empty(fresh.path())); // nothing read or written
}

TEST_F(CatalogStore, SaveOfNothingValidRewritesTheSameCatalog) {
    // Hand-written layout with an unknown member: readable, rewritten compactly.
    write_text(file(), R"( { "extra": true, "at": "kept",
        "items": [ {"slug":"a","name":"A","category":"C","variants":[
            {"sku":"S","name":"","stock":"1"} ]} ] } )");
    // Nothing is accepted, yet the file is written again from what was parsed: the unknown member
    // goes, the absent price becomes null, and "at" stays "kept".
    ASSERT_TRUE(save_products(state, {{product("Not Valid")}}, "new"));
    EXPECT_EQ(*read_text(file()),
              R"({"at":"kept","items":[{"slug":"a","name":"A","category":"C","variants":[)"
              R"({"sku":"S","name":"","base_price_cents":null,"stock":"1"}]}]})");
    EXPECT_THAT(names_starting(dir.path(), "saved.json.bad"), IsEmpty());
}

// saved.json.bad- and the time of the move.
const auto damaged_copy =
    ::testing::MatchesRegex(R"(saved\.json\.bad-[0-9]{8}T[0-9]{6}\.[0-9]{6}Z)");

TEST(CatalogDamage, UnreadableEntriesAreMovedAsideAndTheSaveGoesOn) {
    namespace fs = std::filesystem;
    // The text breaks off inside a product, as after an interrupted write. The first case compares
    // the copy with it byte for byte.
    const std::string torn = R"({"at":"t","items":[{"slug":"p","name":"n")";
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> make;
        std::function<void(const fs::path& copy)> check;
    };
    // Each case makes an unreadable entry in place of the catalog and then inspects the moved
    // copy. The entry itself moves, never what it points to: the link to itself keeps its text
    // "saved.json" under the new name, and the linked directory stays where it was.
    const Case cases[] = {
        {"torn text", [&](const fs::path& f) { write_text(f, torn); },
         [&](const fs::path& copy) { EXPECT_EQ(read_text(copy), torn); }},
        {"valid JSON of another shape", [](const fs::path& f) { write_text(f, R"({"at":1})"); },
         [](const fs::path& copy) { EXPECT_EQ(read_text(copy), R"({"at":1})"); }},
        {"a directory", [](const fs::path& f) { fs::create_directories(f / "inside"); },
         [](const fs::path& copy) { EXPECT_TRUE(fs::is_directory(copy / "inside")); }},
        {"a link to itself", [](const fs::path& f) { fs::create_symlink("saved.json", f); },
         [](const fs::path& copy) { EXPECT_EQ(fs::read_symlink(copy), "saved.json"); }},
        {"a link to a directory",
         [](const fs::path& f) {
             fs::create_directory(f.parent_path() / "elsewhere");
             fs::create_symlink(f.parent_path() / "elsewhere", f);
         },
         [](const fs::path& copy) {
             EXPECT_TRUE(fs::is_symlink(copy));
             EXPECT_TRUE(fs::is_directory(copy.parent_path() / "elsewhere")); // untouched
         }},
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         [](const fs::path& copy) { EXPECT_TRUE(fs::is_fifo(copy)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, since the test expects exactly one damaged copy in it.
        test::TempDir dir;
        AppState state{dir.path(), Settings{}, nullptr};
        const fs::path file = dir / "saved.json";
        c.make(file);
        EXPECT_EQ(read_products_json(state), R"({"at":"","items":[]})"); // a read moves nothing
        // Capturing starts after the read, so the count of one below belongs to the saves.
        test::CapturedWarnings warnings;
        ASSERT_TRUE(save_products(state, {{product("fresh")}}, "t2"));
        EXPECT_THAT(slugs(stored(state)), ElementsAre("fresh"));
        // symlink_status does not follow links, so a link left in place would fail here even if it
        // led to a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));

        const auto copies = names_starting(dir.path(), "saved.json.bad");
        ASSERT_THAT(copies, ElementsAre(damaged_copy));
        c.check(dir / copies[0]);
        // Said once, naming the file and its copy.
        ASSERT_EQ(warnings.said().size(), 1u);
        EXPECT_THAT(warnings.said()[0], ::testing::HasSubstr(file.string() + " could not be read"));
        EXPECT_THAT(warnings.said()[0], ::testing::HasSubstr((dir / copies[0]).string()));

        // The first save left a good catalog behind, so this one merges into it and neither moves
        // nor reports anything.
        ASSERT_TRUE(save_products(state, {{product("later")}}, "t3"));
        EXPECT_THAT(slugs(stored(state)), ElementsAre("later", "fresh"));
        EXPECT_EQ(warnings.said().size(), 1u);
    }
}

TEST_F(CatalogStore, TheNewestThreeDamagedCopiesAreKept) {
    write_text(dir / "saved.json.bad", "the one copy an earlier version kept");
    write_text(dir / "saved.json.bad-notes", "not ours");
    // With the plain saved.json.bad there are six copies over the run. The three oldest go: that
    // one, then "garbage 1" and "garbage 2".
    for (int i = 1; i <= 5; ++i) {
        write_text(file(), "garbage " + std::to_string(i));
        ASSERT_TRUE(save_products(state, {}, "t"));
        // An empty save over a damaged file writes the empty catalog.
        EXPECT_EQ(*read_text(file()), R"({"at":"","items":[]})");
    }
    // The "2" is the first digit of the year, which leaves out both saved.json.bad and
    // saved.json.bad-notes. The time in the names has a fixed width, so name order is also order
    // of age.
    auto copies = names_starting(dir.path(), "saved.json.bad-2");
    ASSERT_THAT(copies, ElementsAre(damaged_copy, damaged_copy, damaged_copy));
    EXPECT_EQ(read_text(dir / copies[0]), "garbage 3");
    EXPECT_EQ(read_text(dir / copies[1]), "garbage 4");
    EXPECT_EQ(read_text(dir / copies[2]), "garbage 5");
    EXPECT_FALSE(std::filesystem::exists(dir / "saved.json.bad"));  // the oldest went first
    EXPECT_EQ(read_text(dir / "saved.json.bad-notes"), "not ours"); // not a copy of ours
    ASSERT_EQ(warnings.said().size(), 5u);                          // one a move
    EXPECT_THAT(warnings.said()[4], ::testing::HasSubstr((dir / copies[2]).string()));
}

TEST_F(CatalogStore, ASaveNeverWritesThroughALink) {
    // A link to a catalog reads as that catalog; the save replaces the link.
    const std::string elsewhere = R"({"at":"1","items":[{"slug":"a","name":"A","category":"C",)"
                                  R"("variants":[{"sku":"S","name":"","base_price_cents":null,)"
                                  R"("stock":""}]}]})";
    write_text(dir / "elsewhere.json", elsewhere);
    std::filesystem::create_symlink(dir / "elsewhere.json", file());
    ASSERT_TRUE(save_products(state, {{product("b")}}, "2"));
    // Product a came in through the link, so the merge used the linked catalog although the result
    // went to a new file in place of the link.
    EXPECT_THAT(slugs(stored(state)), ElementsAre("b", "a"));
    EXPECT_FALSE(std::filesystem::is_symlink(file()));
    EXPECT_EQ(read_text(dir / "elsewhere.json"), elsewhere);

    // A dangling link is no catalog, and its target is not created.
    std::filesystem::remove(file());
    // A link to nothing counts as a missing catalog rather than a damaged one, so no copy is set
    // aside.
    std::filesystem::create_symlink(dir / "not-there.json", file());
    ASSERT_TRUE(save_products(state, {{product("c")}}, "3"));
    EXPECT_THAT(slugs(stored(state)), ElementsAre("c"));
    EXPECT_FALSE(std::filesystem::exists(dir / "not-there.json"));
    EXPECT_THAT(names_starting(dir.path(), "saved.json.bad"), IsEmpty());
}

TEST_F(CatalogStore, PermissionsTheUserLacks) {
    // Folds both outcomes into one string, so the result of running as another user can be
    // compared directly.
    auto save = [&] {
        auto saved = save_products(state, {{product("fresh")}}, "t");
        return saved ? std::string("saved") : saved.error();
    };
    // A file the user may not read, in a directory the user may write: moved aside.
    const std::string kept = R"({"at":"","items":[]})";
    write_text(file(), kept);
    // Mode 0 bars the file's owner as well, but not root, so under root the save has to run as an
    // ordinary user to meet the refusal.
    ASSERT_EQ(::chmod(file().c_str(), 0), 0);
    if (test::is_root()) {
        // Renaming an entry needs write access to its directory, not to the file. Under root the
        // directory is handed to the user the save will run as.
        ASSERT_EQ(::chown(dir.path().c_str(), test::nobody, test::nobody), 0);
    }
    EXPECT_EQ(test::as_ordinary_user(save), "saved");
    auto copies = names_starting(dir.path(), "saved.json.bad");
    ASSERT_THAT(copies, ElementsAre(damaged_copy));
    // Without root the test still owns the copy but could not read it at mode 0.
    ASSERT_EQ(::chmod((dir / copies[0]).c_str(), 0600), 0);
    EXPECT_EQ(read_text(dir / copies[0]), kept);
    EXPECT_THAT(slugs(stored(state)), ElementsAre("fresh"));

    // An unreadable entry that cannot be moved either: the save fails, naming it,
    // and nothing changes.
    std::filesystem::remove(dir / copies[0]);
    std::filesystem::remove(file());
    // A link to itself cannot be opened whatever the permissions are, which gives the first half
    // of the message expected below.
    std::filesystem::create_symlink("saved.json", file());
    if (test::is_root()) {
        // Takes the directory back from the ordinary user, who as its owner could otherwise change
        // its mode again.
        ASSERT_EQ(::chown(dir.path().c_str(), 0, 0), 0);
    }
    // Without write access to the directory the entry can be neither renamed nor replaced.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    EXPECT_EQ(test::as_ordinary_user(save),
              "cannot save the catalog: " + file().string() +
                  ": cannot be read (Too many levels of symbolic links) nor moved aside: "
                  "Permission denied");
    // Gives write access back; until then no entry could be removed from the directory without
    // root.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(file()));
    EXPECT_THAT(names_starting(dir.path(), "saved.json.bad"), IsEmpty());
    EXPECT_THAT(names_starting(dir.path(), "saved.tmp"), IsEmpty());
}

TEST_F(CatalogStore, FailuresOfTheSystemLeaveTheCatalog) {
    ASSERT_TRUE(save_products(state, {{product("a")}}, "1"));
    const std::string before = *read_text(file());
    enum class Condition { full_disk, no_descriptor_left };
    struct Case {
        Condition condition;
        const char* error;
    };
    const Case cases[] = {
        {Condition::full_disk, "File too large"},
        // Says nothing about the file, which may be perfectly good: not moved aside.
        {Condition::no_descriptor_left, "Too many open files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        {
            // No virtual call while no descriptor is left: UBSan checks one
            // through a pipe.
            std::optional<test::FileSizeLimit> full_disk;
            std::optional<test::NoMoreDescriptors> none;
            // The limit is the size of the present file. The merged catalog holds one product more
            // and is longer, so writing it fails part of the way.
            if (c.condition == Condition::full_disk) full_disk.emplace(before.size());
            if (c.condition == Condition::no_descriptor_left) none.emplace();
            auto result = save_products(state, {{product("b")}}, "2");
            // Descriptors have to be available again before the checks, which may need some to
            // report a failure. The size limit lasts until the end of the block, before the file
            // is read back.
            none.reset();
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(),
                      "cannot save the catalog: " + file().string() + ": " + c.error);
        }
        // After either failure the old catalog is intact, with no damaged copy and no temporary
        // file beside it.
        EXPECT_EQ(*read_text(file()), before);
        EXPECT_THAT(names_starting(dir.path(), "saved.json.bad"), IsEmpty());
        EXPECT_THAT(names_starting(dir.path(), "saved.tmp"), IsEmpty());
    }

    // Neither a leftover temporary file nor a directory at its old fixed name
    // stands in the way.
    write_text(dir / "saved.tmp.AbCd12", "leftover");
    std::filesystem::create_directory(dir / "saved.tmp");
    ASSERT_TRUE(save_products(state, {{product("b")}}, "2"));
    EXPECT_THAT(slugs(stored(state)), ElementsAre("b", "a"));
    // The save also cleared away the leftover file; the directory named saved.tmp stays.
    EXPECT_THAT(names_starting(dir.path(), "saved.tmp"), ElementsAre("saved.tmp"));

    // A save does not create the directory it is given: the error names the catalog's path and
    // nothing is set up.
    AppState gone{dir / "missing", Settings{}, nullptr};
    auto missing = save_products(gone, {{product("c")}}, "3");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "cannot save the catalog: " + (dir / "missing/saved.json").string() +
                                   ": No such file or directory");
}

TEST_F(CatalogStore, BrokenLockFailsSavesButNotReads) {
    ASSERT_TRUE(save_products(state, {{product("a")}}, "1"));
    const std::string before = *read_text(file());
    // Once the lock is broken a save is refused before it touches the file, and its error lacks
    // the usual "cannot save the catalog" beginning. Reads still return the last good catalog.
    test::break_lock(state.saved_lock);
    auto result = save_products(state, {{product("b")}}, "2");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "poisoned lock: another task failed inside");
    EXPECT_EQ(*read_text(file()), before);
    EXPECT_THAT(slugs(stored(state)), ElementsAre("a"));
    EXPECT_EQ(read_products_json(state), before);
}

TEST_F(CatalogStore, ReadsWhatItWroteAtTheLargestSizes) {
    // Every list at its cap and every text at its longest, in 4-byte characters,
    // and texts made of the characters that need escapes.
    const std::string emoji = "\xF0\x9F\x94\xA7";
    auto biggest = [&](int n) {
        std::vector<Variant> variants;
        for (int v = 0; v < 60; ++v) {
            // 60 letters and 4 digits give the longest part number, 64, and counting from 1000
            // keeps the width equal. The stock is 40 characters, each needing a backslash, so it
            // takes 80 bytes in the file.
            variants.push_back(Variant{std::string(60, 'S') + std::to_string(1000 + v),
                                       repeat(emoji, 160), 100000000, repeat("\"\\", 20)});
        }
        // 115 letters and 5 digits give the longest slug, 120. Starting at 10000 keeps that length
        // up to the last product, 10319.
        return Product{std::string(115, 'p') + std::to_string(10000 + n), repeat(emoji, 200),
                       repeat(emoji, 120), variants};
    };
    Saved full{repeat(emoji, 40), {}};
    for (int i = 0; i < 300; ++i)
        full.items.push_back(biggest(i));
    // Comes to more than 15 million bytes of JSON, so a limit on the file size in the reader has
    // to leave room for that.
    seed(state, full.items, full.at);
    EXPECT_EQ(stored(state), full);

    std::vector<Product> batch;
    for (int i = 300; i < 320; ++i)
        batch.push_back(biggest(i));
    // The time is one character too long. The cut to 40 must fall between characters, at 160 of
    // the 164 bytes, or the text would end in half an emoji.
    ASSERT_TRUE(save_products(state, batch, repeat(emoji, 41)));
    Saved saved = stored(state);
    ASSERT_EQ(saved.items.size(), 300u);
    EXPECT_EQ(saved.at, repeat(emoji, 40));
    EXPECT_EQ(saved.items[0], batch[0]);
    EXPECT_EQ(saved.items[20], full.items[0]);
    // The 20 new products push out the 20 oldest: old number 0 moves to 20, and old number 279
    // becomes the last.
    EXPECT_EQ(saved.items[299], full.items[279]);
    EXPECT_EQ(read_products_json(state), *read_text(file()));
}

} // namespace
} // namespace vlm
