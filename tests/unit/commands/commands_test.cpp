// The commands as the program runs them: through the invoke of a page, here the
// local page, which may call all six.

#include "core/commands/invoke.hpp"

#include "core/data/app_state.hpp"
#include "data/support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vlm {
namespace {

using ::testing::ElementsAre;

// Whole copies are joined, so a multi-byte piece is never split: a two-byte character taken 100
// times gives 200 bytes and 100 characters. Zero times gives an empty string.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out.append(piece);
    return out;
}

// The members stand in the order in which cached_products writes them back, so CacheThenRead can
// compare texts byte for byte. The slug goes in unescaped, and extra lands just before the closing
// brace, so it has to bring its own leading comma, as in `,"extra":[1,2]`.
std::string product_json(std::string_view slug, std::string_view extra = "") {
    return R"({"slug":")" + std::string(slug) +
           R"(","name":"N","category":"C","variants":[{"sku":"S1","name":"v","base_price_cents":5,"stock":"1"}])" +
           std::string(extra) + "}";
}

class Commands : public ::testing::Test {
  protected:
    // Members are built in the order they are declared: state takes its path from dir, and ctx is
    // made from state and shell, so dir and shell must stay above their users.
    test::TempDir dir;
    test::FakeShell shell;
    AppState state{dir.path(), Settings{}, nullptr};
    CommandContext ctx{state, shell, "main", "velmora://localhost/index.html?offline", "1.0.0"};

    static constexpr std::string_view local_page = "velmora://localhost/index.html";
    CommandResult run(std::string_view command, std::string_view args = "") {
        return invoke(command, args, local_page, ctx);
    }
    // Returns the reply's JSON text. A rejection is recorded as a failure but does not end the
    // test; the caller then compares with an empty string instead of reading a value that is not
    // there.
    std::string ok(std::string_view command, std::string_view args = "") {
        auto result = run(command, args);
        EXPECT_TRUE(result) << result.error();
        return result.value_or("");
    }
    // The mirror of ok: an unexpected success is recorded with the reply it gave, and the empty
    // string returned then matches none of the error texts the callers expect.
    std::string error(std::string_view command, std::string_view args = "") {
        auto result = run(command, args);
        EXPECT_FALSE(result) << *result;
        return result ? "" : result.error();
    }
};

TEST_F(Commands, NamesAreExact) {
    // Names must match byte for byte: another case, another separator or a trailing space makes an
    // unknown name. The empty name is said back as nothing, which leaves ": unknown command".
    for (std::string_view name : {"App_version", "APP_VERSION", "app-version", "appVersion",
                                  "Cache_products", "notify ", "", "unknown", "shell.windows.list"})
        EXPECT_EQ(error(name, "{}"), std::string(name) + ": unknown command");
    // One object serves each command in the table: items and at for cache_products, title and body
    // for notify, and members a command has no use for do no harm. A new command that requires
    // another argument needs it added here.
    for (const Command& command : commands())
        EXPECT_TRUE(run(command.name, R"({"items":[],"at":"","title":"","body":""})"))
            << command.name;
}

// Whatever the page sends, what it gets back is small: a name said back with
// its first 200 bytes, any error text with its first 1,000, cut between characters.
TEST_F(Commands, RejectionsAreBoundedWhateverThePageSent) {
    const std::string ellipsis = "\u2026";
    EXPECT_EQ(error(std::string(5'000'000, 'n'), "{}"),
              std::string(200, 'n') + ellipsis + ": unknown command");
    // 101 two-byte characters are 202 bytes. The cut at 200 falls after the hundredth character,
    // and the ellipsis is added on top of the 200 bytes.
    EXPECT_EQ(error(repeat("\xc3\xa9", 101)),
              repeat("\xc3\xa9", 100) + ellipsis + ": unknown command");
    // Exactly 200 bytes still fit, so nothing is cut and no ellipsis appears.
    EXPECT_EQ(error(std::string(200, 'n')), std::string(200, 'n') + ": unknown command");
    // A member name the parser places a fault under is part of the error's path.
    const std::string key(3'000'000, 'k');
    // The title is an object here, yet the answer is not "expected a string": the parser's own
    // fault is reported first, under a path that holds the cut key.
    EXPECT_EQ(error("notify", R"({"title":{")" + key + R"(":"\ud800"},"body":""})"),
              R"(notify: argument "title": )" + key.substr(0, 200) + ellipsis +
                  R"(: "\ud800" holds a lone surrogate (\ud800))");
}

TEST_F(Commands, ArgumentFreeCommandsIgnoreTheirArguments) {
    // Even text that is not JSON gets the normal answer here, while cache_products refuses a lone
    // brace in CacheArgumentErrors.
    for (std::string_view args : {"", "null", "{}", "[1]", "not json", R"({"x":1})"}) {
        EXPECT_EQ(ok("app_version", args), "\"1.0.0\"");
        EXPECT_EQ(ok("scanner_mode", args), "false");
        EXPECT_EQ(ok("cached_products", args), R"({"at":"","items":[]})");
    }
    // The guard is a temporary that ends with this statement, so the lock is free again when
    // scanner_mode runs.
    state.settings.lock()->scanner = true;
    EXPECT_EQ(ok("scanner_mode"), "true");
    // The stored value is true at this point, so the "false" below can only be the fallback for a
    // broken lock.
    test::break_lock(state.settings);
    EXPECT_EQ(ok("scanner_mode"), "false");
}

TEST_F(Commands, CacheThenRead) {
    // The second product carries a member the catalog does not know. It is accepted, but absent
    // from what is read back below.
    EXPECT_EQ(ok("cache_products", R"({"at":"2024-05-01","items":[)" + product_json("a") + "," +
                                       product_json("b", R"(,"extra":[1,2])") + "]}"),
              "null");
    const std::string saved = ok("cached_products");
    EXPECT_EQ(saved, R"({"at":"2024-05-01","items":[)" + product_json("a") + "," +
                         product_json("b") + "]}");
    EXPECT_EQ(*test::read_text(dir / "saved.json"), saved);
}

TEST_F(Commands, CacheArgumentErrors) {
    const std::string p = product_json("a");
    std::string twenty_one = R"({"at":"t","items":[)";
    // The slugs p0 to p20 differ, so the list really holds 21 products. The comma goes before each
    // product but the first.
    for (int i = 0; i < 21; ++i)
        twenty_one += (i ? "," : "") + product_json("p" + std::to_string(i));
    twenty_one += "]}";

    struct Case {
        std::string args;
        std::string error;
    };
    // Empty arguments and null count as an object without members, so items is the first thing
    // missed, while an array is refused as such. Positions in a path start at 0: [1].category is
    // in the second product. 18446744073709551616 is 2^64, one more than 64 bits can hold, and
    // 1e400 is beyond the largest double.
    const Case cases[] = {
        {twenty_one, "too many products"},
        {"", R"(cache_products: argument "items": missing)"},
        {"null", R"(cache_products: argument "items": missing)"},
        {"[]", R"(cache_products: arguments: expected an object)"},
        {"{", "cache_products: arguments: not valid JSON"},
        {R"({"items":[)" + p + "]}", R"(cache_products: argument "at": missing)"},
        {R"({"items":[)" + p + R"(],"at":null})",
         R"(cache_products: argument "at": expected a string)"},
        {R"({"items":{},"at":"t"})", R"(cache_products: argument "items": expected an array)"},
        {R"({"items":[],"items":[],"at":"t"})", R"(cache_products: argument "items": given twice)"},
        // items is read before at: its error comes first.
        {R"({"items":"x"})", R"(cache_products: argument "items": expected an array)"},
        {R"({"at":"t","items":[)" + p + R"(,{"slug":"b","name":"N","variants":[]}]})",
         R"(cache_products: argument "items": [1].category: missing)"},
        {R"({"at":"t","items":[{"slug":"b","name":"N","category":"C","variants":[{"sku":"S","name":"",)"
         R"("base_price_cents":1.5,"stock":""}]}]})",
         R"(cache_products: argument "items": [0].variants[0].base_price_cents: expected an integer or null)"},
        // What the parser cannot hold is named where it is.
        {R"({"at":"t","items":[{"slug":"b","name":"N","category":"C","variants":[{"sku":"S","name":"",)"
         R"("base_price_cents":18446744073709551616,"stock":""}]}]})",
         R"(cache_products: argument "items": [0].variants[0].base_price_cents: out of range)"},
        {R"({"items":[],"at":"2025\ud800"})",
         R"(cache_products: argument "at": "2025\ud800" holds a lone surrogate (\ud800))"},
        {R"({"items":[1e400],"at":"t"})", R"(cache_products: argument "items": [0]: out of range)"},
        {R"([1e400])", R"(cache_products: arguments: [0]: out of range)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.substr(0, 80));
        // Only the start is compared, which leaves room for further detail after the checked text.
        EXPECT_THAT(error("cache_products", c.args), ::testing::StartsWith(c.error));
        EXPECT_FALSE(std::filesystem::exists(dir / "saved.json")); // nothing stored
    }
}

TEST_F(Commands, CacheReportsStoreErrors) {
    test::break_lock(state.saved_lock);
    EXPECT_EQ(error("cache_products", R"({"items":[],"at":""})"),
              "poisoned lock: another task failed inside");
    // The lock is still broken: reading falls back to the empty catalog where saving reports the
    // error.
    EXPECT_EQ(ok("cached_products"), R"({"at":"","items":[]})");

    // The folder does not exist and saving does not create it. The error names saved.json, the
    // file that was asked for, and not a temporary one.
    AppState gone{dir / "missing", Settings{}, nullptr};
    CommandContext other{gone, shell, "main", "u", "1.0.0"};
    auto result = invoke("cache_products", R"({"items":[],"at":""})", local_page, other);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "cannot save the catalog: " + (dir / "missing/saved.json").string() +
                                  ": No such file or directory");
}

TEST_F(Commands, OpenOffline) {
    EXPECT_EQ(ok("open_offline"), "null");
    // Both the window label and the address come from ctx; the page passes neither.
    EXPECT_THAT(shell.navigations, ElementsAre(std::pair<std::string, std::string>{
                                       "main", "velmora://localhost/index.html?offline"}));
    // An error the shell returns reaches the page as it is, without the command's name in front.
    shell.navigate_error = "window not found";
    EXPECT_EQ(error("open_offline"), "window not found");
}

TEST_F(Commands, Notify) {
    const std::string emoji = "\xF0\x9F\x93\xA6";
    struct Case {
        std::string title, body, shown_title, shown_body;
    };
    // Control characters are dropped, not turned into spaces, so "Order\tshipped" closes up. The
    // limits of 120 and 300 count characters, not bytes: 120 four-byte emoji, 480 bytes, are kept
    // whole. A title made only of control characters is shown empty and not refused.
    const Case cases[] = {
        {repeat("t", 150), repeat("b", 1000), repeat("t", 120), repeat("b", 300)},
        {"Order\tshipped", "line one\nline two\r\n", "Ordershipped", "line oneline two"},
        {"\n\t\x01", "body", "", "body"},
        {repeat(emoji, 121), repeat("\xC3\xA9", 301), repeat(emoji, 120), repeat("\xC3\xA9", 300)},
    };
    for (const Case& c : cases) {
        std::string args;
        json::Writer w;
        // The writer escapes tabs and line feeds, which JSON does not allow raw inside a string,
        // so the command receives them decoded.
        w.begin_object().key("title").string(c.title).key("body").string(c.body).end_object();
        // The cases share one shell, and ElementsAre compares its whole list, so what the last
        // case showed must go first.
        shell.notifications.clear();
        EXPECT_EQ(ok("notify", w.text()), "null");
        EXPECT_THAT(shell.notifications, ElementsAre(std::pair{c.shown_title, c.shown_body}));
    }

    // Emptied so that the check after these rejections proves that none of them reached the shell.
    shell.notifications.clear();
    EXPECT_EQ(error("notify", R"({"title":null,"body":"b"})"),
              R"(notify: argument "title": expected a string)");
    // Title is read before body, so a missing title is reported although the body has the wrong
    // type too.
    EXPECT_EQ(error("notify", R"({"body":5})"), R"(notify: argument "title": missing)");
    EXPECT_EQ(error("notify", R"({"title":"t","body":5})"),
              R"(notify: argument "body": expected a string)");
    EXPECT_EQ(error("notify", ""), R"(notify: argument "title": missing)");
    EXPECT_EQ(error("notify", R"({"title":"t","body":"a\uDC00b"})"),
              R"(notify: argument "body": "a\uDC00b" holds a lone surrogate (\udc00))");
    EXPECT_TRUE(shell.notifications.empty());

    shell.notify_error = "The name org.freedesktop.Notifications was not provided";
    EXPECT_EQ(error("notify", R"({"title":"t","body":"b"})"), *shell.notify_error);
}

TEST_F(Commands, AnExceptionBecomesTheErrorText) {
    // Throws where a shell would normally return its Status. invoke has to catch it, and it puts
    // the command's name in front, which it does not do for an error that the shell returns.
    struct ThrowingShell : test::FakeShell {
        Status show_notification(std::string_view, std::string_view) override {
            throw std::runtime_error("no bus");
        }
    } throwing;
    // The fixture's ctx is bound to its own shell, so the throwing one needs a context of its own.
    CommandContext other{state, throwing, "main", "u", "1.0.0"};
    auto result = invoke("notify", R"({"title":"t","body":"b"})", local_page, other);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "notify: no bus");
}

} // namespace
} // namespace vlm
