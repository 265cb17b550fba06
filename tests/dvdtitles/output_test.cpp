// What dvdtitles' own output layer does beyond the core's forms: the
// progress line's width.
#include <gtest/gtest.h>

#include <string>

#include "dvdtitles/standard_error.h"

namespace {

TEST(OutputProgress, CutToTheTerminalsColumnsByWidth) {
    std::string wide;
    for (int i = 0; i < 70; ++i) wide += "\xE5\x85\x89";  // each two columns
    struct Case {
        std::string text;
        std::size_t columns;
        std::string cut;
        std::size_t width;
    } cases[] = {
        {"[1/3] shelf/a.iso", 79, "[1/3] shelf/a.iso", 17},
        {"abcdef", 4, "abcd", 4},
        {wide, 79, wide.substr(0, 39 * 3), 78},  // not 79 characters: the 40th would take column 80
        {"e\xCC\x81" "e\xCC\x81", 2, "e\xCC\x81" "e\xCC\x81", 2},  // combining accents take none
        {"ab\xE5\x85\x89", 3, "ab", 2},
    };
    for (const Case& c : cases) {
        std::size_t width = 0;
        EXPECT_EQ(cutToColumns(c.text, c.columns, width), c.cut);
        EXPECT_EQ(width, c.width);
    }
}

}  // namespace
