/*
 * Checks how window geometry is kept between runs. Records are written as JSON text and parsed
 * back, then saved to and loaded from a file, where a damaged or missing file simply means no
 * records. While the program runs, record_move() and refresh_record() update a record from a
 * snapshot of the window, letting size and position through only when the window is in its normal
 * state. On the next start place_on_screens() turns the saved position into one that is reachable
 * on the monitors present.
 */
#include "core/desktop/window_state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vlm {
namespace {

namespace fs = std::filesystem;

const WindowRecord sample{1280, 840, -20, 45, 10, 30, true, true, false, false};

const char* const sample_text = R"({
  "main": {
    "width": 1280,
    "height": 840,
    "x": -20,
    "y": 45,
    "prev_x": 10,
    "prev_y": 30,
    "maximized": true,
    "visible": true,
    "decorated": false,
    "fullscreen": false
  }
})";

TEST(WindowRecords, WritesPrettyTextThatReadsBack) {
    WindowRecords records{{"main", sample}};
    EXPECT_EQ(window_records_text(records), sample_text);
    EXPECT_EQ(window_records_text({}), "{}");

    WindowRecords two{{"main", sample}, {"side", WindowRecord{}}};
    auto back = parse_window_records(window_records_text(two));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, two);
}

TEST(WindowRecords, ReadsAnyLayoutAndSkipsUnknownMembers) {
    // Members come in reverse order, between mixed white space, and the unknown "scale" holds
    // nested values that the parser must step over whole. The second record sits on the limits of
    // the 32-bit types; a height of 0 and the integer -0 are accepted too.
    const char* text =
        "\r\n\t {\"main\":{\"fullscreen\":false,\"decorated\":false,\"visible\":true,"
        "\"maximized\":true,\"prev_y\":30,\"prev_x\":10,\"y\":45,\"x\":-20,"
        "\"height\":840,\"width\":1280,\"scale\":[1.5,{\"a\":null}]},\"other\":"
        "{\"width\":4294967295,\"height\":0,\"x\":-2147483648,\"y\":2147483647,"
        "\"prev_x\":-0,\"prev_y\":0,\"maximized\":false,\"visible\":false,"
        "\"decorated\":true,\"fullscreen\":true}}  \n";
    auto records = parse_window_records(text);
    ASSERT_TRUE(records) << records.error();
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ(records->at("main"), sample);
    EXPECT_EQ(records->at("other"),
              (WindowRecord{4294967295u, 0, INT32_MIN, INT32_MAX, 0, 0, false, false, true, true}));
    EXPECT_TRUE(parse_window_records("{}").value().empty());
}

// Everything that makes the file damaged: no records at all.
TEST(WindowRecords, DamagedFileMeansNoRecords) {
    // Holds nine of the ten members; "fullscreen" is left out so that a row can add it properly,
    // spoil it or omit it through rec(). The last check of the table proves that the completed
    // form parses, so a row fails for its own defect.
    std::string good = R"("width":1,"height":1,"x":0,"y":0,"prev_x":0,"prev_y":0,)"
                       R"("maximized":false,"visible":true,"decorated":true)";
    auto rec = [&](std::string extra) { return "{" + good + extra + "}"; };
    struct Case {
        std::string name, text;
    };
    // For the negative width, substr(10) cuts off the ten characters of "width":1, with its quotes
    // and comma, and -1 takes their place. In "one good, one bad" the intact record is given up as
    // well: parsing yields the whole file or nothing.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"not JSON", "{\"main\":"},
        {"top-level array", "[" + rec(R"(,"fullscreen":false)") + "]"},
        {"record not an object", R"({"main":[1,2]})"},
        {"missing member", R"({"main":)" + rec("") + "}"},
        {"width negative",
         R"({"main":{"width":-1,)" + good.substr(10) + R"(,"fullscreen":false}})"},
        {"bool as string", R"({"main":)" + rec(R"(,"fullscreen":"false")") + "}"},
        {"bool as null", R"({"main":)" + rec(R"(,"fullscreen":null)") + "}"},
        {"doubled member", R"({"main":)" + rec(R"(,"fullscreen":false,"x":3)") + "}"},
        {"doubled label", R"({"main":)" + rec(R"(,"fullscreen":false)") + R"(,"main":)" +
                              rec(R"(,"fullscreen":false)") + "}"},
        {"one good, one bad", R"({"main":)" + rec(R"(,"fullscreen":false)") + R"(,"b":{}})"},
        {"trailing text", R"({"main":)" + rec(R"(,"fullscreen":false)") + "} x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parse_window_records(c.text)) << c.text;
    }
    // The baseline of the table is valid.
    EXPECT_TRUE(parse_window_records(R"({"main":)" + rec(R"(,"fullscreen":false)") + "}"));

    // Exact integer types and 32-bit ranges.
    for (std::string bad : {R"("width":4294967296)", R"("width":1.0)", R"("width":1e2)",
                            R"("x":2147483648)", R"("x":-2147483649)", R"("prev_y":0.5)"}) {
        SCOPED_TRACE(bad);
        std::string text = window_records_text({{"main", WindowRecord{}}});
        // Swaps one value in an otherwise valid text. For "x":2147483648 the key is "x" with its
        // quotes, so it does not match inside "prev_x"; the text from the key up to the next comma
        // or line end is replaced. 1.0 and 1e2 are refused although they are whole numbers, and
        // 4294967296 is one past the unsigned limit.
        std::string key = bad.substr(0, bad.find(':'));
        auto at = text.find(key + ": ");
        auto end = text.find_first_of(",\n", at);
        text.replace(at, end - at, bad);
        EXPECT_FALSE(parse_window_records(text)) << text;
    }
}

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "vlm-ws-XXXXXX").native();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(WindowRecordsFile, SaveCreatesTheDirectoryAndLoadReadsIt) {
    TempDir tmp;
    fs::path file = tmp.path() / "share" / "com.velmora.desktop" / window_state_file_name;
    EXPECT_TRUE(load_window_records(file).empty()); // first start: no file

    ASSERT_TRUE(save_window_records(file, {{"main", sample}}));
    EXPECT_EQ(slurp(file), sample_text);
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".window-state.tmp"));
    EXPECT_EQ(load_window_records(file), (WindowRecords{{"main", sample}}));

    // A damaged file is ignored on start and replaced by the next save, never
    // through a link at the temporary file's name.
    std::ofstream(file) << "{\"main\":{\"width\":";
    std::ofstream(tmp.path() / "victim") << "precious";
    // If the save opened this name and followed the link, it would overwrite "victim". It has to
    // get rid of the link and write a file of its own.
    fs::create_symlink(tmp.path() / "victim", file.parent_path() / ".window-state.tmp");
    EXPECT_TRUE(load_window_records(file).empty());
    ASSERT_TRUE(save_window_records(file, {{"main", WindowRecord{}}}));
    EXPECT_EQ(load_window_records(file), (WindowRecords{{"main", WindowRecord{}}}));
    EXPECT_EQ(slurp(tmp.path() / "victim"), "precious");
    // exists() follows links and the victim is still there, so a link left behind would be
    // noticed.
    EXPECT_FALSE(fs::exists(file.parent_path() / ".window-state.tmp"));
}

TEST(WindowRecordsFile, SaveReportsErrors) {
    TempDir tmp;
    const std::string failed = "cannot save the window geometry: ";
    std::ofstream(tmp.path() / "file") << "x";
    // The two errors name different paths: here the parent, which is a plain file and cannot hold
    // anything, and below the target itself, which is a directory. Loading from that directory
    // gives no records and no error.
    auto no_dir = save_window_records(tmp.path() / "file" / window_state_file_name, {});
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error(), failed + (tmp.path() / "file").string() + ": Not a directory");
    fs::create_directories(tmp.path() / window_state_file_name / "x"); // a directory in its place
    auto in_place = save_window_records(tmp.path() / window_state_file_name, {});
    ASSERT_FALSE(in_place);
    EXPECT_EQ(in_place.error(),
              failed + (tmp.path() / window_state_file_name).string() + ": Is a directory");
    EXPECT_TRUE(load_window_records(tmp.path() / window_state_file_name).empty());
}

// The flags keep their defaults, which the tests rely on: visible, decorated and with a known
// position, but not maximized, minimized or full screen.
WindowSnapshot normal(std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y) {
    WindowSnapshot s;
    s.inner_width = w;
    s.inner_height = h;
    s.outer_x = x;
    s.outer_y = y;
    return s;
}

// The four flags follow the snapshot in each row, while size and position are held back when the
// window is maximized, minimized or full screen. A zero width or height holds back the size alone,
// and an unknown position the position alone. The previous position 1, 2 is not touched by a
// refresh.
TEST(WindowRecordRefresh, TakesGeometryOnlyFromANormalWindow) {
    const WindowRecord before{1000, 700, 50, 60, 1, 2, false, true, true, false};
    struct Case {
        std::string name;
        WindowSnapshot window;
        WindowRecord after;
    };
    auto with = [](WindowSnapshot s, auto change) {
        change(s);
        return s;
    };
    const std::vector<Case> cases = {
        {"normal", normal(1300, 900, 70, 80), {1300, 900, 70, 80, 1, 2, false, true, true, false}},
        {"maximized",
         with(normal(1920, 1050, 0, 0), [](auto& s) { s.maximized = true; }),
         {1000, 700, 50, 60, 1, 2, true, true, true, false}},
        {"minimized",
         with(normal(1, 1, -32000, -32000),
              [](auto& s) {
                  s.minimized = true;
                  s.visible = false;
              }),
         {1000, 700, 50, 60, 1, 2, false, false, true, false}},
        {"zero width keeps the size, takes the position",
         normal(0, 500, 5, 6),
         {1000, 700, 5, 6, 1, 2, false, true, true, false}},
        {"zero height", normal(500, 0, 5, 6), {1000, 700, 5, 6, 1, 2, false, true, true, false}},
        {"fullscreen and undecorated",
         with(normal(1920, 1080, 0, 0),
              [](auto& s) {
                  s.fullscreen = true;
                  s.decorated = false;
              }),
         {1000, 700, 50, 60, 1, 2, false, true, false, true}},
        {"no position from the display server: the size only",
         with(normal(1300, 900, 0, 0), [](auto& s) { s.has_position = false; }),
         {1300, 900, 50, 60, 1, 2, false, true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRecord r = before;
        refresh_record(r, c.window);
        EXPECT_EQ(r, c.after);
    }
}

// A move shifts the old corner into prev: from 50, 60 to 80, 90 leaves prev at 50, 60. Without the
// check for an unchanged corner, the following resize would set prev to 80, 90 and lose the
// earlier place.
TEST(WindowRecordRefresh, MovesKeepThePreviousPosition) {
    WindowRecord r{1000, 700, 50, 60, 0, 0, false, true, true, false};
    record_move(r, normal(1000, 700, 80, 90));
    EXPECT_EQ((ScreenPoint{r.x, r.y}), (ScreenPoint{80, 90}));
    EXPECT_EQ((ScreenPoint{r.prev_x, r.prev_y}), (ScreenPoint{50, 60}));

    record_move(r, normal(1200, 700, 80, 90)); // a resize reports the same corner: no move
    EXPECT_EQ((ScreenPoint{r.prev_x, r.prev_y}), (ScreenPoint{50, 60}));

    const WindowRecord kept = r;
    // The plus turns each lambda into a plain function pointer, giving the list one element type.
    // The corner 0, 0 used below differs from 80, 90, so it would count as a move if the window's
    // state were ignored.
    for (auto set : {+[](WindowSnapshot& s) { s.minimized = true; },
                     +[](WindowSnapshot& s) { s.maximized = true; },
                     +[](WindowSnapshot& s) { s.fullscreen = true; },
                     +[](WindowSnapshot& s) { s.has_position = false; }}) {
        WindowSnapshot s = normal(1000, 700, 0, 0);
        set(s);
        record_move(r, s);
        EXPECT_EQ(r, kept);
    }
}

// Quit while maximized or full screen: the next start brings that state back
// over a window of the normal geometry.
TEST(WindowRecordRefresh, MaximizedOrFullScreenQuitKeepsTheNormalGeometry) {
    for (bool fullscreen : {false, true}) {
        SCOPED_TRACE(fullscreen ? "full screen" : "maximized");
        WindowRecord r;
        WindowSnapshot s = normal(1280, 840, 300, 200);
        refresh_record(r, s);
        (fullscreen ? s.fullscreen : s.maximized) = true;
        s.outer_x = 0;
        s.outer_y = 0;
        s.inner_width = 1920;
        s.inner_height = fullscreen ? 1080 : 1050;
        record_move(r, s);
        refresh_record(r, s); // at exit
        EXPECT_EQ(r,
                  (WindowRecord{1280, 840, 300, 200, 0, 0, !fullscreen, true, true, fullscreen}));
    }
}

TEST(WindowPlacement, BringsAStrayWindowBackOnScreen) {
    const std::vector<ScreenRect> two = {{0, 0, 1920, 1080}, {1920, -200, 1280, 1024}};
    struct Case {
        std::string name;
        WindowRecord window;
        ScreenPoint at;
    };
    auto at = [](std::int32_t x, std::int32_t y, std::uint32_t w = 800, std::uint32_t h = 600) {
        WindowRecord r;
        r.x = x;
        r.y = y;
        r.width = w;
        r.height = h;
        return r;
    };
    // The second monitor covers x 1920 to 3200 and y -200 to 824. A window at x 3136 shows 64
    // columns and stays; at y 1049 only 31 rows of the title are left, so it moves up to 1080 -
    // 600 = 480. From 5000, 300 it is pulled in to 3200 - 800 = 2400 and 824 - 600 = 224. One too
    // large to fit gets the monitor's top left corner. In the last row position plus size does not
    // fit 32 bits.
    const std::vector<Case> cases = {
        {"inside the first", at(100, 100), {100, 100}},
        {"inside the second, above the first's top", at(2000, -150), {2000, -150}},
        {"mostly off the right edge, title still grabbable",
         at(1920 + 1280 - 64, 10),
         {1920 + 1280 - 64, 10}},
        {"title band just below the bottom", at(100, 1080 - 31), {100, 1080 - 600}},
        {"title band above the top", at(100, -10), {100, 0}},
        {"on a monitor that is gone", at(5000, 300), {1920 + 1280 - 800, 1024 - 200 - 600}},
        {"far up-left", at(-3000, -3000), {0, 0}},
        {"larger than the monitor keeps its corner on it", at(-500, 2000, 3000, 2000), {0, 0}},
        {"unknown size", at(-100, 50, 0, 0), {0, 50}},
        {"extreme coordinates", at(INT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX), {1920, -200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(place_on_screens(c.window, two), c.at);
    }
    // With no monitor, or just one without area, there is nothing to measure against and the saved
    // position is returned as it is.
    EXPECT_EQ(place_on_screens(at(-9000, 9000), {}), (ScreenPoint{-9000, 9000}));
    const std::vector<ScreenRect> degenerate = {{0, 0, 0, 0}};
    EXPECT_EQ(place_on_screens(at(-9000, 9000), degenerate), (ScreenPoint{-9000, 9000}));
}

} // namespace
} // namespace vlm
