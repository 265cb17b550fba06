// What the core's forms make of values before any form writes them:
// lengths, names as they may reach a terminal or a CSV file, sizes,
// regions, when the main feature can be named and which titles the
// filters keep; and each form whole, for a disc of each kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "disc/details.h"
#include "disc/forms.h"
#include "disc/json.h"
#include "disc/names.h"
#include "disc/title_fields.h"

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
        // Bidirectional controls, which would turn "cod.exe" round to show "exe.doc": their bytes.
        {"a\xE2\x80\xAE" "cod.exe", "a\\xE2\\x80\\xAEcod.exe"},  // U+202E
        {"\xE2\x80\x8E\xE2\x80\x8F", "\\xE2\\x80\\x8E\\xE2\\x80\\x8F"},  // U+200E, U+200F
        {"\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9", "\\xE2\\x80\\xAA\\xE2\\x81\\xA6\\xE2\\x81\\xA9"},
        // Their neighbours are text: U+200D (joiner), U+2029, U+202F, U+2065, U+206A.
        {"\xE2\x80\x8D\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
         "\xE2\x80\x8D\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(escapeControls(text), shown) << shown;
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
        {{false, false, true, std::nullopt, std::nullopt}, {false, true, false}},
        {{false, false, false, 60000, std::nullopt}, {false, true, false}},
        {{false, false, false, 59967, std::nullopt}, {true, true, false}},
        {{false, false, false, 0, std::nullopt}, {true, true, false}},  // no length, no place
        {{false, false, true, 60001, std::nullopt}, {false, false, false}},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < c.shown.size(); ++i) EXPECT_EQ(titleShown(disc, i, c.options), c.shown[i]) << i;
    }
    // The main feature unknown: --main-only shows none.
    disc.mainTitle = 0;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(titleShown(disc, i, {false, false, true, std::nullopt, std::nullopt}));
    // The map alone: nothing to choose by, every row.
    disc.detailsRead = false;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(titleShown(disc, i, {false, false, true, 60000, std::nullopt}));
}

// A label that holds U+202E: escaped in the table, the summary and the CSV
// as control characters are, exactly in the JSON.
TEST(OutputForms, BidirectionalControlsAreEscapedWhereControlsAre) {
    DiscResult disc = discOf({{1, 1}}, {false});
    disc.image = "shelf/a.iso";
    disc.file = "VIDEO_TS/VIDEO_TS.IFO";
    disc.label = "A\xE2\x80\xAEtxt.exe";
    const std::string escaped = "A\\xE2\\x80\\xAEtxt.exe";
    const std::optional<DiscResult> read = disc;
    const auto text = [&](Form form) { return formText(form, "shelf/a.iso", read, Failure{}, {}, true); };
    EXPECT_EQ(text(Form::kTable).rfind("shelf/a.iso [" + escaped + "]: VIDEO_TS/VIDEO_TS.IFO: 1 title, ", 0), 0u)
        << text(Form::kTable);
    EXPECT_EQ(text(Form::kSummary).rfind("shelf/a.iso [" + escaped + "]: 1 title, ", 0), 0u) << text(Form::kSummary);
    EXPECT_EQ(text(Form::kCsv).rfind("shelf/a.iso," + escaped + ",", 0), 0u) << text(Form::kCsv);
    EXPECT_EQ(text(Form::kCsvSummary).rfind("shelf/a.iso," + escaped + ",1,", 0), 0u) << text(Form::kCsvSummary);
    for (const Form form : {Form::kTable, Form::kSummary, Form::kCsv, Form::kCsvSummary}) {
        EXPECT_EQ(text(form).find("\xE2\x80\xAE"), std::string::npos) << text(form);
    }
    EXPECT_NE(text(Form::kJsonLines).find("\"label\":\"A\xE2\x80\xAEtxt.exe\""), std::string::npos)
        << text(Form::kJsonLines);
}

// The one table of each title's fields: every key has its JSON text and
// every column its cell, no key or column twice, and the forms take them in
// the table's order, the details' only where details were read.
TEST(OutputForms, TheTitleFieldsTableDrivesTheJsonAndTheCsv) {
    std::vector<std::string> keys, columns;
    for (const TitleField& field : titleFields()) {
        EXPECT_EQ(field.key != nullptr, (field.json != nullptr) != (field.writeJson != nullptr))
            << (field.key ? field.key : field.column);
        EXPECT_EQ(field.column != nullptr, field.csv != nullptr) << (field.key ? field.key : field.column);
        if (field.key != nullptr) keys.push_back(field.key);
        if (field.column != nullptr) columns.push_back(field.column);
    }
    for (const auto* names : {&keys, &columns}) {
        std::vector<std::string> sorted = *names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    }
    EXPECT_EQ(titleColumns(true), columns);
    EXPECT_EQ(titleColumns(false), (std::vector<std::string>{"title", "title_set", "number_in_set"}));
    EXPECT_EQ(csvHeader(Form::kCsv, false), "path,label,file,title,title_set,number_in_set,status,error\r\n");

    // A known title has every key but "detailsError" and "fileSystem"; one
    // without details has them null, and says why.
    DiscResult disc = discOf({{1, 1}, {1, 2}}, {true, false});
    const auto keysOf = [](const std::string& json) {
        std::vector<std::string> found;
        const nlohmann::ordered_json object = nlohmann::ordered_json::parse(json);
        for (const auto& item : object.items()) found.push_back(item.key());
        return found;
    };
    std::vector<std::string> known = keys;
    known.erase(std::remove(known.begin(), known.end(), "detailsError"), known.end());
    known.erase(std::remove(known.begin(), known.end(), "fileSystem"), known.end());
    EXPECT_EQ(keysOf(titleJson(disc, 0)), known);
    const nlohmann::ordered_json unknown = nlohmann::ordered_json::parse(titleJson(disc, 1));
    EXPECT_TRUE(unknown["length"].is_null());
    EXPECT_TRUE(unknown["chapterList"].is_null());
    EXPECT_EQ(unknown["detailsError"], "missing");
    std::vector<std::string> cells;
    addTitleCells(cells, disc, 1, true);
    ASSERT_EQ(cells.size(), columns.size());
    EXPECT_EQ(cells.back(), "missing");
    EXPECT_EQ(cells.front(), "2");
    disc.detailsRead = false;
    EXPECT_EQ(keysOf(titleJson(disc, 0)), (std::vector<std::string>{"title", "titleSet", "titleNumber"}));
}

// The JSON array's element is laid out from the compact text, with no tree
// made: the same bytes as the tree's dump(2), indented, for every shape.
TEST(OutputForms, TheArraysElementIsTheTreesLayout) {
    const char* const texts[] = {
        R"({"path":"q\"uo\\te{x}[y],: ","titles":[],"video":{},"a":[1,2.5,null,true,{"b":[[]]}]})",
        R"({"path":"\u001b","mainTitle":null,"titles":[{"title":1,"audio":[{"format":"ac3"}]}]})",
        R"([])", R"({})", R"("text")", R"(12)",
    };
    for (const char* compact : texts) {
        const std::string tree = nlohmann::ordered_json::parse(compact).dump(2);
        std::string indented = "  ";
        for (const char c : tree) indented += c == '\n' ? std::string("\n  ") : std::string(1, c);
        EXPECT_EQ(jsonArrayElement(compact), indented) << compact;
    }
}

// The JSON's scalars are written straight into the text, not through a
// value of the library's each: the same bytes as the library's compact
// dump, over every ASCII byte, UTF-8 well formed and not, doubles of every
// kind and every millisecond of the first minutes, and the integers' ends.
TEST(OutputJson, ScalarsAreTheLibrarysDump) {
    using Json = nlohmann::ordered_json;
    const auto dumped = [](const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
    std::vector<std::string> texts = {
        "", "plain", "q\"uo\\te/", "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF",
        "\x80", "a\xBF" "b", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\x9F\xBF",
        "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xC3", "\xE2\x82",
        "\xF0\x9F\x98", "\xE2\x82" "a", "\xC3\xC3\xA9", "\xF0\x9F\xE2\x82\xAC", "\x1B[31m\x7F\xC2\x9B",
    };
    for (int c = 0; c < 0x80; ++c) texts.push_back(std::string(1, static_cast<char>(c)) + "x");
    // Short random texts over bytes that lead, continue and end sequences.
    const unsigned char alphabet[] = {0x00, 0x0A, 0x1F, '"', '\\', 'a', 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                      0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5, 0xFF};
    std::uint32_t state = 12345;
    const auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 8; };
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (std::uint32_t n = next() % 8; n > 0; --n) text += static_cast<char>(alphabet[next() % sizeof alphabet]);
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        ASSERT_EQ(jsonScalar(text), dumped(text)) << ::testing::PrintToString(text);
        std::string appended = "[";
        appendJsonString(appended, text.data(), text.size());
        ASSERT_EQ(appended, "[" + dumped(text));
    }
    std::vector<double> numbers = {0.0, -0.0, 25.0, 29.97, 0.1, 1.0 / 3, 1e15, 1e16, 123456789012345678.0, 1e-5,
                                   1e300, -1e-300, 5e-324, std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity()};
    for (long long milliseconds = 0; milliseconds < 400000; ++milliseconds) {
        numbers.push_back(static_cast<double>(milliseconds) / 1000);
    }
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = std::uint64_t{next()} << 40 ^ std::uint64_t{next()} << 20 ^ next();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        numbers.push_back(value);
        numbers.push_back(static_cast<double>(bits % 1000000000000) / 1000);
    }
    for (const double number : numbers) ASSERT_EQ(jsonScalar(number), dumped(number)) << number;
    EXPECT_EQ(jsonScalar(std::numeric_limits<long long>::min()), dumped(std::numeric_limits<long long>::min()));
    EXPECT_EQ(jsonScalar(std::numeric_limits<std::uint64_t>::max()), dumped(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(jsonScalar(std::uint8_t{255}), dumped(std::uint8_t{255}));
    EXPECT_EQ(jsonScalar(-7), dumped(-7));
    EXPECT_EQ(jsonScalar(std::size_t{0}), dumped(std::size_t{0}));
    EXPECT_EQ(jsonScalar(true), "true");
    EXPECT_EQ(jsonScalar(false), "false");
    EXPECT_EQ(jsonScalar(static_cast<const char*>(nullptr)), "null");
    EXPECT_EQ(jsonScalar("iso9660"), dumped("iso9660"));
}

}  // namespace
