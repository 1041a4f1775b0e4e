// The page zoom's steps and its file: the keys stop at the ends, a level
// between steps moves to the next one, and anything but a step read from the
// file is the default.

#include "core/desktop/zoom.hpp"

#include "data/support.hpp"

#include <gtest/gtest.h>

namespace {

namespace zoom = vlm::zoom;

TEST(Zoom, StepsUpAndDown) {
    struct Case {
        int from, larger, smaller;
    } cases[] = {
        {100, 110, 90}, {50, 67, 50},    {300, 300, 250},
        {67, 75, 50},   {105, 110, 100}, // between steps
        {10, 50, 50},   {900, 300, 300},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zoom::larger(c.from), c.larger) << c.from;
        EXPECT_EQ(zoom::smaller(c.from), c.smaller) << c.from;
    }
    // Every step is reached in turn from the smallest, and back from the largest.
    int up = zoom::steps.front(), down = zoom::steps.back();
    for (std::size_t i = 0; i < zoom::steps.size(); ++i) {
        EXPECT_EQ(up, zoom::steps[i]);
        EXPECT_EQ(down, zoom::steps[zoom::steps.size() - 1 - i]);
        up = zoom::larger(up);
        down = zoom::smaller(down);
    }
}

TEST(Zoom, FileTextAndDamagedFiles) {
    EXPECT_EQ(zoom::text(125), R"({"percent":125})");
    struct Case {
        std::string_view text;
        int percent;
    } cases[] = {
        {R"({"percent":125})", 125},
        {R"( { "percent" : 50 , "other": [1] } )", 50},
        {R"({"percent":126})", 100},   // not a step
        {R"({"percent":125.0})", 100}, // not an integer
        {R"({"percent":"125"})", 100},
        {R"({"percent":125,"percent":150})", 100}, // doubled
        {R"({})", 100},
        {R"([125])", 100},
        {R"({"percent":125)", 100},
        {"", 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zoom::parse(c.text), c.percent) << c.text;

    vlm::test::TempDir dir;
    const auto file = dir / zoom::file_name;
    EXPECT_EQ(zoom::load(file), 100) << "missing";
    ASSERT_TRUE(zoom::save(file, 175));
    EXPECT_EQ(zoom::load(file), 175);
    EXPECT_EQ(vlm::test::read_text(file), R"({"percent":175})");
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_EQ(zoom::load(file), 100) << "a directory in its place";
}

} // namespace
