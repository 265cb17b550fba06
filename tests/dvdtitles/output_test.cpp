// What dvdtitles' output layer makes of values before any form writes
// them: names as they may reach a terminal, and the progress line's width.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "names.h"
#include "standard_error.h"

namespace {

TEST(OutputNames, ControlsAndBytesThatAreNotUtf8AreEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"Disc (1999)\\VIDEO_TS", "Disc (1999)\\VIDEO_TS"},
        {"\xE5\x85\x89\xE7\x9B\x98 \xCE\x94\xCE\xAF \xF0\x9F\x93\x80", "\xE5\x85\x89\xE7\x9B\x98 \xCE\x94\xCE\xAF \xF0\x9F\x93\x80"},
        {"a\x1B[31mb\x7F\n", "a\\x1B[31mb\\x7F\\x0A"},
        {"\xC2\x9B" "c", "\\xC2\\x9Bc"},                   // C1 CSI, in UTF-8
        {"\x9B" "c", "\\x9Bc"},                            // a lone CSI byte
        {"\xFF\xFE", "\\xFF\\xFE"},
        {"\xE5\x85", "\\xE5\\x85"},                         // a character cut short
        {"\xC0\xAF", "\\xC0\\xAF"},                         // an overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},       // past U+10FFFF
        {"\xC3\xA9\xC3", "\xC3\xA9\\xC3"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(escapeControls(text), shown) << shown;
}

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
