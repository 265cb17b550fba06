// What dvdtitles' output layer makes of values before any form writes
// them: lengths, names as they may reach a terminal or a CSV file, the
// progress line's width, and when the main feature can be named.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "disc/details.h"
#include "disc/json.h"
#include "dvdtitles/messages.h"
#include "dvdtitles/output.h"
#include "dvdtitles/standard_error.h"

namespace {

struct LengthCase {
    titlesets::PlaybackTime time;
    const char* text;
    double seconds;
};

TEST(OutputLength, MillisecondsFromTheTimeCodesFrames) {
    const LengthCase cases[] = {
        {{0, 0, 0, 0, 25}, "0:00:00.000", 0.0},
        {{1, 52, 3, 12, 25}, "1:52:03.480", 6723.48},   // 12 frames of 25, not 12 hundredths
        {{0, 0, 1, 1, 30}, "0:00:01.033", 1.033},       // a 30th, rounded down
        {{0, 0, 1, 2, 30}, "0:00:01.067", 1.067},       // two 30ths, rounded up
        {{0, 59, 59, 29, 30}, "0:59:59.967", 3599.967},
        {{123, 4, 5, 24, 25}, "123:04:05.960", 443045.96},  // a sum of chains past 99 hours
    };
    for (const LengthCase& c : cases) {
        EXPECT_EQ(lengthText(c.time), c.text);
        EXPECT_DOUBLE_EQ(lengthSeconds(c.time), c.seconds) << c.text;
    }
}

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

// A disc of `rows` (title set, title number), each known or not, as the
// details reader leaves it.
DiscResult discOf(const std::vector<std::pair<int, int>>& rows, const std::vector<bool>& known) {
    DiscResult disc;
    disc.detailsRead = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        TitleMapEntry row{};
        row.vtsNumber = static_cast<uint16_t>(rows[i].first);
        row.vtsTitleNumber = static_cast<uint16_t>(rows[i].second);
        disc.titles.push_back(row);
        titlesets::TitleResult result;
        result.known = known[i];
        if (!known[i]) result.error = "missing";
        disc.details.push_back(result);
    }
    return disc;
}

TEST(OutputMainFeature, UnknownWhileARealTitleHasNoDetails) {
    struct Case {
        std::vector<std::pair<int, int>> rows;
        std::vector<bool> known;
        const char* unknown;
    } cases[] = {
        {{{1, 1}, {1, 2}, {2, 1}}, {true, true, true}, ""},
        {{{1, 1}, {1, 2}, {2, 1}}, {true, true, false}, "title 3 has no details"},
        {{{1, 1}, {2, 1}, {2, 2}}, {true, false, false}, "titles 2, 3 have no details"},
        {{{1, 1}, {2, 1}}, {false, false}, "titles 1, 2 have no details"},
        // Rows that name no title set that can be read have no length, and may be the longest.
        {{{1, 1}, {0, 1}, {100, 1}, {1, 0}}, {true, false, false, false}, "titles 2, 3, 4 have no details"},
    };
    for (const Case& c : cases) {
        const DiscResult disc = discOf(c.rows, c.known);
        EXPECT_EQ(mainFeatureUnknown(disc), c.unknown);
    }
    // Details that could not be held at all: none is known.
    DiscResult unheld = discOf({{1, 1}, {2, 1}}, {true, true});
    unheld.details.clear();
    EXPECT_EQ(mainFeatureUnknown(unheld), "titles 1, 2 have no details");
    // With the map alone, nothing was asked.
    DiscResult mapOnly = discOf({{1, 1}}, {false});
    mapOnly.detailsRead = false;
    EXPECT_EQ(mainFeatureUnknown(mapOnly), "");
}

TEST(OutputSize, ThreeFiguresInBinaryUnits) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 bytes"},          {1, "1 byte"},          {1023, "1023 bytes"},
        {1024, "1.00 KiB"},      {901120, "880 KiB"},     {5179392, "4.94 MiB"},
        {4700000000ULL, "4.38 GiB"}, {1ULL << 50, "1024 TiB"},  // past the last unit, counted in it
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(sizeText(bytes), text) << bytes;
}

TEST(OutputDisc, RegionsInWords) {
    const std::pair<std::optional<std::vector<int>>, const char*> cases[] = {
        {std::nullopt, ""},
        {std::vector<int>{}, "no region"},
        {std::vector<int>{2}, "region 2"},
        {std::vector<int>{2, 4}, "regions 2, 4"},
        {std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}, "all regions"},
    };
    for (const auto& [regions, text] : cases) {
        DiscResult disc;
        disc.regions = regions;
        EXPECT_EQ(regionsText(disc), text);
    }
    EXPECT_EQ(streamIdText(0x80), "0x80");
    EXPECT_EQ(streamIdText(0xA3), "0xa3");
    EXPECT_EQ(streamIdText(0x20), "0x20");
}

// Title 1 lasts 0:00:59.999 as shown, title 2 a minute, title 3 has no details.
TEST(OutputFilters, TheMainFeatureAndTheTitlesLongEnough) {
    DiscResult disc = discOf({{1, 1}, {1, 2}, {2, 1}}, {true, true, false});
    disc.details[0].details.length = {0, 0, 59, 29, 30};  // 59.967 s
    disc.details[1].details.length = {0, 1, 0, 0, 25};
    disc.mainTitle = 2;
    struct Case {
        OutputOptions options;
        std::vector<bool> shown;
    } cases[] = {
        {{}, {true, true, true}},
        {{false, false, true, std::nullopt}, {false, true, false}},
        {{false, false, false, 60000}, {false, true, false}},
        {{false, false, false, 59967}, {true, true, false}},
        {{false, false, false, 0}, {true, true, false}},  // no length, no place
        {{false, false, true, 60001}, {false, false, false}},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < c.shown.size(); ++i) EXPECT_EQ(titleShown(disc, i, c.options), c.shown[i]) << i;
    }
    // The main feature unknown: --main-only shows none.
    disc.mainTitle = 0;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(titleShown(disc, i, {false, false, true, std::nullopt}));
    // The map alone: nothing to choose by, every row.
    disc.detailsRead = false;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(titleShown(disc, i, {false, false, true, 60000}));
}

}  // namespace
