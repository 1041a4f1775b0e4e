/*
 * Checks the message by which a second start of the program hands its directory, arguments and
 * activation token to another instance. The bytes are the directory, two NULs, the arguments
 * joined by single NULs and, if there is a usable token, a NUL, the byte 0xFF and the token.
 * Encoding and decoding both turn ill-formed UTF-8 into U+FFFD, so the expected texts hold
 * replacements and not the original bytes. fit_second_launch builds the same message under a size
 * limit, and this_process_second_launch fills it from the running process.
 */
#include "core/desktop/second_launch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vlm {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// A std::string and not a literal, so that the tables can join it to literals with a plus sign.
std::string fffd = "\xEF\xBF\xBD";

TEST(SecondLaunchMessage, ReplacesUndecodableBytes) {
    // Each maximal ill-formed subsequence becomes one U+FFFD, as a browser decodes it.
    struct Case {
        std::string in, out;
    };
    // The number of replacements depends on how far the bytes could still start a valid character.
    // E2 82 could, so the pair gives one; ED cannot be followed by A0, so ED A0 80 gives three.
    const Case cases[] = {
        {"plain /home/ana", "plain /home/ana"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA7", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA7"},
        {"a\xFFz", "a" + fffd + "z"},
        {"\xE2\x82", fffd},                   // truncated at the end: one maximal subpart
        {"\xE2\x82z", fffd + "z"},            // truncated before an ASCII byte
        {"\xC0\xAF", fffd + fffd},            // overlong lead byte, then a lone continuation
        {"\xED\xA0\x80", fffd + fffd + fffd}, // UTF-16 surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
        {"\xF0\x9F\x94", fffd},
        {"\x80\x80", fffd + fffd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // The same text travels as the directory and as the only argument, so both fields are
        // checked by one round trip.
        std::vector<std::string> args = {c.in};
        auto d = decode_second_launch(encode_second_launch(c.in, args));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->cwd, c.out);
        EXPECT_EQ(d->args, std::vector<std::string>{c.out});
    }
}

TEST(SecondLaunchMessage, EncodesAndDecodes) {
    std::vector<std::string> args = {"/usr/bin/vlm-desktop", "--flag", "", "r\xE9sum\xE9.pdf"};
    std::string bytes = encode_second_launch("/home/ana/d\xFF", args);
    // The s suffix keeps the NULs inside the literal. The two NULs after --flag enclose the empty
    // argument; they are not a second separator, because only the first pair ends the directory.
    EXPECT_EQ(bytes, "/home/ana/d" + fffd + "\0\0/usr/bin/vlm-desktop\0--flag\0\0r"s + fffd +
                         "sum" + fffd + ".pdf");

    auto back = decode_second_launch(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->cwd, "/home/ana/d" + fffd);
    EXPECT_EQ(back->args, (std::vector<std::string>{"/usr/bin/vlm-desktop", "--flag", "",
                                                    "r" + fffd + "sum" + fffd + ".pdf"}));

    // A NUL inside a text cannot move the separator.
    std::vector<std::string> odd = {"a\0b"s};
    // A NUL within a field is replaced by U+FFFD before the fields are joined. Left in place, it
    // would split the argument "a\0b" in two.
    auto framed = decode_second_launch(encode_second_launch("x\0y"s, odd));
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->cwd, "x" + fffd + "y");
    EXPECT_EQ(framed->args, std::vector<std::string>{"a" + fffd + "b"});
}

TEST(SecondLaunchMessage, DecodeEdges) {
    struct Case {
        std::string in;
        bool ok;
        std::string cwd;
        std::vector<std::string> args;
    };
    // Decoding needs two adjacent NULs, so "/home\0x\0y" fails although it holds two. Nothing
    // after the separator means no arguments, not one empty argument. Past that, each NUL starts
    // another argument: "prog\0" gives "prog" and "", and two NULs alone give three empty ones.
    const Case cases[] = {
        {"", false, "", {}},
        {"/home", false, "", {}},
        {"/home\0"s, false, "", {}},
        {"/home\0x\0y"s, false, "", {}},
        {"\0\0"s, true, "", {}},
        {"/home\0\0"s, true, "/home", {}},
        {"\0\0prog"s, true, "", {"prog"}},
        {"/d\0\0prog\0"s, true, "/d", {"prog", ""}},
        {"/d\0\0\0\0"s, true, "/d", {"", "", ""}},
        {"/d\xC3\0\0p\xFF"s, true, "/d" + fffd, {"p" + fffd}},
    };
    for (const auto& c : cases) {
        // Prints the input with its NULs and stray bytes made visible.
        SCOPED_TRACE(testing::PrintToString(c.in));
        auto d = decode_second_launch(c.in);
        ASSERT_EQ(d.has_value(), c.ok);
        // A rejected message has no fields to compare.
        if (!d) continue;
        EXPECT_EQ(d->cwd, c.cwd);
        EXPECT_EQ(d->args, c.args);
    }
}

TEST(SecondLaunchMessage, CarriesAnActivationTokenAfterTheArguments) {
    const std::vector<std::string> args = {"/usr/bin/vlm-desktop", "notes.txt"};
    const std::string plain = "/home/ana\0\0/usr/bin/vlm-desktop\0notes.txt"s;
    // Without a token the message is the plain form, byte for byte.
    EXPECT_EQ(encode_second_launch("/home/ana", args), plain);
    EXPECT_EQ(encode_second_launch("/home/ana", args, ""), plain);

    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string token, bytes;
        std::vector<std::string> decoded_args; // an empty argument part reads as none
    };
    // The byte 0xFF does not occur in valid UTF-8, so no encoded argument can begin with it and be
    // taken for the token field. With no arguments the mark follows the separator directly. One
    // empty argument leaves the argument part just as empty, so it is lost in decoding, while two
    // survive thanks to the NUL between them. The first row splits its literal after \xFF because
    // the token's leading hex digits would otherwise join the escape.
    const Case cases[] = {
        {"wayland", args, "a1b2c3d4e5f60718293a4b5c6d7e8f90",
         plain + "\0\xFF"
                 "a1b2c3d4e5f60718293a4b5c6d7e8f90"s,
         args},
        {"x11", args, "launcher-4021-host.example-vlm-desktop-3_TIME81723",
         plain + "\0\xFFlauncher-4021-host.example-vlm-desktop-3_TIME81723"s, args},
        {"no arguments", {}, "t", "/home/ana\0\0\xFFt"s, {}},
        {"empty arguments", {"", ""}, "t", "/home/ana\0\0\0\0\xFFt"s, {"", ""}},
        {"one empty argument", {""}, "t", "/home/ana\0\0\0\xFFt"s, {}},
        {"unicode",
         {"p"},
         "gnome-shell/Velmora/caf\xC3\xA9-1",
         "/home/ana\0\0p\0\xFFgnome-shell/Velmora/caf\xC3\xA9-1"s,
         {"p"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = encode_second_launch("/home/ana", c.args, c.token);
        EXPECT_EQ(bytes, c.bytes);
        auto d = decode_second_launch(bytes);
        ASSERT_TRUE(d);
        EXPECT_EQ(*d, (SecondLaunch{"/home/ana", c.decoded_args, c.token}));
    }

    // A reader of the plain form splits the field off as one more argument.
    std::string bytes = encode_second_launch("/d", args, "tok");
    // The suffix matters here as well: without it the search text would be empty and would match
    // at position 0.
    std::string_view rest = std::string_view(bytes).substr(bytes.find("\0\0"s) + 2);
    // Two arguments need one NUL between them and the token field brings one more, so the count
    // equals the number of arguments and a plain split gives one piece extra.
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\0'), static_cast<long>(args.size()));
}

TEST(SecondLaunchMessage, AnUnusableTokenIsNeitherSentNorTaken) {
    const std::vector<std::string> args = {"p"};
    // Covers an empty token, control characters including DEL, ill-formed UTF-8, and one byte more
    // than the 4096 accepted below.
    const std::string bad[] = {"",     "line\nbreak",         "tab\there", "del\x7F", "bad\xFFutf8",
                               "\xC3", std::string(4097, 'k')};
    for (const auto& token : bad) {
        SCOPED_TRACE(testing::PrintToString(token));
        EXPECT_FALSE(is_activation_token(token));
        // An unusable token is left out together with its mark, so the result is the plain message
        // and not one with an empty field.
        EXPECT_EQ(encode_second_launch("/d", args, token), "/d\0\0p"s);
        // From a sender that does not check: the launch still counts, without the token.
        auto d = decode_second_launch("/d\0\0p\0\xFF"s + token);
        ASSERT_TRUE(d);
        // The rejected field is dropped altogether and does not come back as an additional
        // argument.
        EXPECT_EQ(*d, (SecondLaunch{"/d", {"p"}, ""}));
    }
    EXPECT_TRUE(is_activation_token(std::string(4096, 'k')));
    // A second field mark belongs to the first token, which then is unusable.
    auto d = decode_second_launch("/d\0\0p\0\xFFone\0\xFFtwo"s);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, (SecondLaunch{"/d", {"p"}, ""}));
}

TEST(SecondLaunchMessage, TheLaunchersToken) {
    struct Case {
        const char* xdg;
        const char* startup;
        std::string want;
    };
    // The first usable value wins, with the Wayland one tried first. A null pointer stands for an
    // unset variable. Unset, empty and malformed values are passed over alike, so a bad first
    // token does not hide a good second one.
    const Case cases[] = {
        {nullptr, nullptr, ""},
        {"wl-token", nullptr, "wl-token"},
        {nullptr, "x11-id_TIME42", "x11-id_TIME42"},
        {"wl-token", "x11-id_TIME42", "wl-token"}, // a Wayland launcher sets both
        {"", "x11-id_TIME42", "x11-id_TIME42"},
        {"bad\ntoken", "x11-id_TIME42", "x11-id_TIME42"},
        {"bad\ntoken", "", ""},
    };
    for (const auto& c : cases) {
        // Null pointers are replaced before printing, so an unset variable can be told from an
        // empty one in the trace.
        SCOPED_TRACE(testing::PrintToString(
            std::pair{c.xdg ? c.xdg : "(unset)", c.startup ? c.startup : "(unset)"}));
        EXPECT_EQ(launch_activation_token(c.xdg, c.startup), c.want);
    }
}

TEST(SecondLaunchMessage, ThisProcess) {
    const char* argv[] = {"/opt/vlm-desktop", "https://example.com/x"};
    auto d = decode_second_launch(this_process_second_launch(2, argv).bytes);
    ASSERT_TRUE(d);
    // The token is left unchecked at this point, because the environment the tests run in may have
    // set one.
    EXPECT_EQ(d->cwd, fs::current_path().native());
    EXPECT_EQ(d->args, (std::vector<std::string>{"/opt/vlm-desktop", "https://example.com/x"}));

    ::setenv("XDG_ACTIVATION_TOKEN", "wl-token-1", 1);
    ::setenv("DESKTOP_STARTUP_ID", "x11-id_TIME7", 1);
    // Both variables are set now, so this shows which one is preferred. The second call comes
    // after the first variable is removed and has to find the other.
    auto with = decode_second_launch(this_process_second_launch(2, argv).bytes);
    ::unsetenv("XDG_ACTIVATION_TOKEN");
    auto x11 = decode_second_launch(this_process_second_launch(2, argv).bytes);
    ::unsetenv("DESKTOP_STARTUP_ID");
    // Checked only after both variables are removed: a failed ASSERT returns at once and would
    // otherwise leave them set for later tests in this process.
    ASSERT_TRUE(with && x11);
    EXPECT_EQ(with->activation_token, "wl-token-1");
    EXPECT_EQ(x11->activation_token, "x11-id_TIME7");
    EXPECT_EQ(with->args, d->args);
}

// What does not fit the listener's limit is left out, from the last argument
// back; the token always goes.
TEST(SecondLaunchMessage, FitsTheLimitAndKeepsTheToken) {
    // 600 KiB, chosen against max_second_launch_bytes: the rows using that limit need one such
    // argument to fit and two to be too many.
    const std::string big(600 * 1024, 'b');
    const std::string token = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
    struct Case {
        std::string name;
        std::string cwd;
        std::vector<std::string> args;
        std::string token;
        std::size_t max;
        std::vector<std::string> kept;
        std::size_t left_out;
        bool cwd_kept;
    };
    const std::vector<std::string> three = {"/usr/bin/vlm-desktop", big, big};
    // The sizes can be added up by hand. "/w", two NULs and "p" make exactly 5 bytes, so "pq" is
    // one too many. Two undecodable bytes grow to 6, which makes 10 against a limit of 9, although
    // the raw bytes would have fitted. Arguments are kept as an unbroken run from the front: once
    // the second big one fails, the short "q" behind it goes too, and two are counted as left out.
    const Case cases[] = {
        {"within the limit", "/w", {"p", "q"}, token, 64, {"p", "q"}, 0, true},
        {"exactly at the limit", "/w", {"p"}, "", 5, {"p"}, 0, true},
        {"a byte short", "/w", {"pq"}, "", 5, {}, 1, true},
        {"the last ones go",
         "/w",
         three,
         token,
         max_second_launch_bytes,
         {"/usr/bin/vlm-desktop", big},
         1,
         true},
        {"from the first that does not fit",
         "/w",
         {"p", big, big, "q"},
         token,
         max_second_launch_bytes,
         {"p", big},
         2,
         true},
        {"none fits", "/w", {big, big}, "", 1000, {}, 2, true},
        {"the directory alone too long",
         std::string(2000, 'd'),
         {"p"},
         token,
         100,
         {"p"},
         0,
         false},
        // Undecodable bytes count as the U+FFFD they become.
        {"measured as sent", "/w", {"\xFF\xFF"}, "", 9, {}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fitted = fit_second_launch(c.cwd, c.args, c.token, c.max);
        EXPECT_LE(fitted.bytes.size(), c.max);
        EXPECT_EQ(fitted.arguments_left_out, c.left_out);
        // The directory is kept whole or dropped whole. In its row, 2000 bytes cannot fit into
        // 100, but without them the argument and the token do.
        EXPECT_EQ(fitted.cwd_left_out, !c.cwd_kept);
        auto d = decode_second_launch(fitted.bytes);
        ASSERT_TRUE(d);
        // A dropped directory decodes as empty, and the message stays well formed because the
        // separator is still sent.
        EXPECT_EQ(d->cwd, c.cwd_kept ? c.cwd : "");
        EXPECT_EQ(d->args, c.kept);
        EXPECT_EQ(d->activation_token, c.token);
    }
    // Within the limit it is the plain message, byte for byte.
    const std::vector<std::string> small = {"p", "q"};
    // Called without a maximum, so the function's default limit applies, and these few bytes fit
    // it.
    EXPECT_EQ(fit_second_launch("/w", small, token).bytes,
              encode_second_launch("/w", small, token));
}

} // namespace
} // namespace vlm
