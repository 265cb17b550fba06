// The titles' kinds and the main feature, from titles described cell by
// cell: each rule, each reason, and the bounds of the searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "disc/kinds.h"
#include "disc/read.h"
#include "kind_discs.h"
#include "test_support.h"
#include "title_set_builder.h"

namespace {

using titlesets::Command;
using titlesets::Navigation;
using titlesets::TitleResult;

// A cell of a described title: its VOB id and cell id (0 and 0: none),
// sectors, seconds, and the cell command after it.
struct C {
    // The order of these fields is part of the notation, since cell() and the tests fill them by
    // position: {0, 0, 0, 99, 20} is a cell without ids on sectors 0 to 99 that lasts 20 seconds.
    int vob = 1;
    int cell = 1;
    uint32_t first = 0;
    // The last sector belongs to the cell, so a cell of 100 sectors starting at 0 ends at 99, and
    // the next can start at 100 without overlap.
    uint32_t last = 0;
    int seconds = 10;
    // When this is empty, discOf leaves the built cell's command at its default.
    std::optional<BuiltCommand> command = std::nullopt;
};

// Cell n of VOB `vob`, where the VOB's cell n covers sectors 100(n-1) to
// 100n-1 after the VOB's start, VOB v starting at sector 100000(v-1).
C cell(int n, int vob = 1, int seconds = 10) {
    // cell(3, 2) covers sectors 100200 to 100299. The ranges of two VOBs stay apart as long as n
    // is at most 1000, because cell 1000 ends on the last sector before the next VOB's start.
    return {vob, n, static_cast<uint32_t>(100 * (n - 1) + 100000 * (vob - 1)),
            static_cast<uint32_t>(100 * n - 1 + 100000 * (vob - 1)), seconds};
}
// The numbers are in playing order and may repeat or go backwards: {1, 2, 2, 3, 4} describes a
// title that plays cell 2 twice, with equal sectors both times. The seconds are for one cell, not
// for the list.
std::vector<C> cells(std::vector<int> numbers, int vob = 1, int seconds = 10) {
    std::vector<C> list;
    for (const int n : numbers) list.push_back(cell(n, vob, seconds));
    return list;
}
// Joins two runs of cells in playing order, so one title can cross VOBs or mix cell times. The
// left side is taken by value, which leaves shared lists such as kFilm unchanged.
std::vector<C> operator+(std::vector<C> a, const std::vector<C>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct T {
    // A described title is filled by position too: {kFilm, 1, 2, {jumpSetTitle(2)}} is title 2 of
    // set 1, playing the film and then jumping to itself.
    std::vector<C> cells;
    int titleSet = 1;
    // A number given here does not advance discOf's counter for the set. After an explicit 2, a
    // title left at 0 could be numbered 2 as well, so once one title of a set has a number, give
    // the later ones theirs.
    int inSet = 0;  // 0: the next in its set
    std::vector<BuiltCommand> post = {};
    // False makes a title whose details could not be read. It still takes its row and its number,
    // so the titles after it keep theirs.
    bool known = true;
};

// Splits whole seconds into clock fields: 5430 gives 1 hour, 30 minutes and 30 seconds. No frames
// are set, in keeping with the .000 that ends the times in the expected reasons.
titlesets::PlaybackTime secondsTime(int seconds) {
    titlesets::PlaybackTime time;
    time.hours = seconds / 3600;
    time.minutes = seconds / 60 % 60;
    time.seconds = seconds % 60;
    time.framesPerSecond = 25;
    return time;
}

struct Disc {
    // The two lists run in parallel: entry i of both describes the disc's title i + 1, the number
    // that reasons and related titles use.
    std::vector<TitleMapEntry> rows;
    std::vector<TitleResult> details;
};

// Each title one chain, each cell its own program and chapter; its length
// its cells' times added.
Disc discOf(const std::vector<T>& titles) {
    Disc disc;
    // Indexed by the title set's own number, so 100 entries serve sets up to 99. A higher set
    // number in a test would write outside the vector.
    std::vector<int> inSet(100, 0);
    for (const T& title : titles) {
        // The counter is raised before it is used, so the first unnumbered title of a set is 1,
        // whichever place it has on the disc.
        const int number = title.inSet != 0 ? title.inSet : ++inSet[static_cast<std::size_t>(title.titleSet)];
        disc.rows.push_back({title.titleSet, number});
        TitleResult result;
        result.title = {title.titleSet, number};
        result.known = title.known;
        int total = 0;
        for (std::size_t i = 0; i < title.cells.size(); ++i) {
            const C& c = title.cells[i];
            titlesets::Cell built;
            built.vobId = c.vob;
            built.cellId = c.cell;
            built.firstSector = c.first;
            built.lastSector = c.last;
            built.time = secondsTime(c.seconds);
            // The same for all cells, because the title has just the one chain that is added after
            // this loop.
            built.chain = 0;
            // Cells and programs count from 1 while chapterCells holds positions from 0: the third
            // cell has cellInChain 3 and program 3, and the entry for chapter 3 is 2.
            built.cellInChain = static_cast<int>(i) + 1;
            built.program = static_cast<int>(i) + 1;
            if (c.command) built.command = *c.command;
            result.details.cells.push_back(built);
            result.details.chapterCells.push_back(static_cast<int>(i));
            total += c.seconds;
        }
        // The length follows the cells, so an inflated cell inflates its title: cells of 10, 10,
        // 40 and 10 seconds make 70, longer than the 40-second film the title copies.
        result.details.length = secondsTime(total);
        result.details.chapters = static_cast<int>(title.cells.size());
        titlesets::TitleChain chain;
        chain.number = number;
        chain.post = std::vector<Command>(title.post.begin(), title.post.end());
        result.details.chains.push_back(chain);
        // Cleared last, after the identity is set: a title without details keeps its set and
        // number but has no cells, chains or length for the rules to look at.
        if (!title.known) result.details = {};
        disc.details.push_back(result);
    }
    return disc;
}

Navigation firstPlay(std::vector<BuiltCommand> commands) {
    Navigation navigation;
    // Marks the first-play chain as read. A test that passes a default Navigation instead expects
    // a main reason without any remark about first play.
    navigation.firstPlayRead = true;
    navigation.firstPlay.assign(commands.begin(), commands.end());
    return navigation;
}

Navigation toTitleMenu(std::vector<BuiltCommand> pre, std::vector<BuiltCommand> post, bool waits) {
    // The menu is reached from first play, so these discs test both steps: the jump to the title
    // menu, then the menu's own commands.
    Navigation navigation = firstPlay({jumpTitleMenu()});
    navigation.titleMenuRead = true;
    navigation.titleMenuChain = 1;
    navigation.titleMenuPre.assign(pre.begin(), pre.end());
    navigation.titleMenuPost.assign(post.begin(), post.end());
    // A waiting menu stops the search even when its post command names a title. With a jump to
    // title 1 there and waits true, the expected main feature is still title 2, by its length.
    navigation.titleMenuWaits = waits;
    return navigation;
}

// "decoy [1] plays cell 2 twice": a title's kind, related titles and reason.
std::vector<std::string> described(const Kinds& kinds) {
    std::vector<std::string> lines;
    for (const KindOfTitle& title : kinds.titles) {
        // An unknown title becomes a bare dash, so its kind and reason, which mean nothing then,
        // cannot make a test pass or fail.
        if (!title.known) {
            lines.push_back("-");
            continue;
        }
        std::string related;
        for (const int number : title.relatedTitles) related += (related.empty() ? "" : ",") + std::to_string(number);
        // The brackets appear for titles with related ones and for decoys in any case. A decoy
        // that matches no other title therefore reads "decoy []", which tells a missing relation
        // from one that was not expected.
        lines.push_back(std::string(kindName(title.kind)) + (title.relatedTitles.empty() && title.kind != TitleKind::kDecoy
                                                                 ? ""
                                                                 : " [" + related + "]") +
                        " " + title.reason);
    }
    return lines;
}

std::string mainOf(const Kinds& kinds) {
    // The null check has to come first, as a std::string cannot be made from a null pointer. A
    // main title of 0 means that no single title is the main feature: "0 episodes" for a series,
    // "0 null" where it is unknown.
    return std::to_string(kinds.mainTitle) + " " + (kinds.mainReason != nullptr ? kinds.mainReason : "null");
}

// Sectors 0 to 399 without a gap. Many cases use this film as title 1, the one that decoys and
// duplicates are measured against.
const std::vector<C> kFilm = cells({1, 2, 3, 4});  // 40 seconds, VOB 1
const std::string kLongest = "the longest title that is not a decoy, duplicate or play-all";

struct Case {
    const char* name;
    std::vector<T> titles;
    Navigation navigation;
    // One line per title in disc order, in the form described() gives; main below is in the form
    // of mainOf().
    std::vector<std::string> kinds;
    std::string main;
    // Handed to classifyTitles as the reason why the main feature cannot be known. Left empty, the
    // main feature is looked for as usual.
    std::string unknown = "";
};

TEST(Kinds, EachRuleWithItsReason) {
    // The literals are split after the last hex escape because such an escape takes in all hex
    // digits that follow, and would swallow the sector number. Some cases set two rules against
    // each other: in the warning case title 3 lasts 4 times 1500, or 6000 seconds, and wins over
    // title 4 with 6600 because first play leads to it. In the play-all case the episodes last 330
    // to 390 seconds, hence 0:05:30 to 0:06:30.
    const Case cases[] = {
        {"no rule beyond the longest",
         {{kFilm}, {cells({1}, 2)}, {cells({1}, 3, 5)}},
         {},
         {"feature " + kLongest, "extra not the main feature (title 1)", "extra not the main feature (title 1)"},
         "1 longest"},
        {"a cell played twice",
         {{kFilm}, {cells({1, 2, 2, 3, 4})}},
         {},
         {"feature " + kLongest, "decoy [1] plays cell 2 twice"},
         "1 longest"},
        {"a jump back, and a decoy whose cells no title plays in order",
         {{cells({1, 3, 2, 4})}, {kFilm}, {cells({4, 3, 2, 1, 5})}},
         {},
         {"decoy [2] plays its cells out of order: cell 2 (sectors 100\xE2\x80\x93" "199) after cell 3 (sectors "
          "200\xE2\x80\x93" "299)",
          "feature " + kLongest, "decoy [] plays its cells out of order: cell 3 (sectors 200\xE2\x80\x93" "299) after cell 4 (sectors 300\xE2\x80\x93" "399)"},
         "2 longest"},
        {"an inflated cell time",
         {{kFilm}, {cells({1, 2}) + cells({3}, 1, 40) + cells({4})}},
         {},
         {"feature " + kLongest, "decoy [1] gives cell 3 0:00:40.000 where title 1 gives it 0:00:10.000"},
         "1 longest"},
        {"cell commands that end, leave or link back",
         {{kFilm},
          {[] { auto c = kFilm; c[1].command = exitCommand(); return c; }()},
          {[] { auto c = kFilm; c[2].command = jumpTitle(1); return c; }()},
          {[] { auto c = kFilm; c[3].command = linkChapter(1); return c; }()},
          {[] { auto c = kFilm; c[0].command = onlyIfRegisterIsOne(exitCommand()); return c; }()}},
         {},
         {"feature " + kLongest + ", as long as title 5", "decoy [1] a cell command ends it after cell 2 of 4",
          "decoy [1] a cell command leaves it after cell 3 of 4",
          "decoy [1] a cell command links back to chapter 1 after its last cell",
          "extra not the main feature (title 1)"},
         "1 longest"},
        {"a post command back into the title, beside a loop of its own content",
         {{kFilm}, {kFilm, 1, 2, {jumpSetTitle(2)}}, {cells({1}, 2), 1, 3, {linkChapter(1)}}},
         {},
         {"feature " + kLongest, "decoy [1] its post command jumps back to its own title",
          "extra not the main feature (title 1)"},
         "1 longest"},
        {"duplicates, and the same cells in other sets or without identities",
         {{kFilm}, {kFilm}, {cells({1, 2, 3, 4}, 1, 5), 2}, {{{0, 0, 0, 99, 20}}}, {{{0, 0, 0, 99, 20}}}},
         {},
         {"feature " + kLongest, "duplicate [1] plays the same cells as title 1",
          "extra not the main feature (title 1)", "extra not the main feature (title 1)",
          "extra not the main feature (title 1)"},
         "1 longest"},
        {"a series with a play-all, first play to the play-all",
         {{cells({1}, 1, 360) + cells({1}, 2, 390) + cells({1}, 3, 330) + cells({1}, 4, 370)},
          {cells({1}, 1, 360)}, {cells({1}, 2, 390)}, {cells({1}, 3, 330)}, {cells({1}, 4, 370)},
          {cells({1}, 5, 60)}},
         firstPlay({jumpTitle(1)}),
         {"playAll [2,3,4,5] plays titles 2, 3, 4, 5 in a row",
          "episode one of 4 titles of 0:05:30 to 0:06:30, each with its own content",
          "episode one of 4 titles of 0:05:30 to 0:06:30, each with its own content",
          "episode one of 4 titles of 0:05:30 to 0:06:30, each with its own content",
          "episode one of 4 titles of 0:05:30 to 0:06:30, each with its own content", "extra not one of the episodes"},
         "0 episodes"},
        {"a series with decoys",
         {{cells({1, 2}, 1, 180)}, {cells({1, 2}, 2, 180)}, {cells({1, 2}, 3, 170)}, {cells({2, 1}, 1, 180)},
          {cells({1, 2, 1}, 2, 180)}},
         {},
         {"episode one of 3 titles of 0:05:40 to 0:06:00, each with its own content",
          "episode one of 3 titles of 0:05:40 to 0:06:00, each with its own content",
          "episode one of 3 titles of 0:05:40 to 0:06:00, each with its own content",
          "decoy [1] plays its cells out of order: cell 1 (sectors 0\xE2\x80\x93" "99) after cell 2 (sectors 100\xE2\x80\x93" "199)",
          "decoy [2] plays cell 1 twice"},
         "0 episodes"},
        {"two episodes are no series; episodes sharing a VOB are no series either",
         {{cells({1}, 1, 360)}, {cells({1}, 2, 360)}, {cells({2}, 2, 350)}, {cells({1}, 1, 360) + cells({1}, 2, 360)}},
         {},
         {"extra plays part of title 4", "extra plays part of title 4", "extra not the main feature (title 4)",
          "feature " + kLongest},
         "4 longest"},
        {"a film cut into parts, with a title that plays them all",
         {{cells({1, 2}, 1, 1800) + cells({3}, 1, 1500)}, {cells({1, 2}, 1, 1800)}, {cells({3}, 1, 1500)},
          {cells({1}, 2, 120)}},
         {},
         {"feature " + kLongest, "extra plays part of title 1", "extra plays part of title 1",
          "extra not the main feature (title 1)"},
         "1 longest"},
        {"first play straight to a shorter cut",
         {{cells({1, 2, 3})}, {kFilm}},
         firstPlay({jumpTitle(1)}),
         {"feature the first-play chain starts it", "extra not the main feature (title 1)"},
         "1 first-play"},
        {"first play through a warning whose post command jumps on",
         {{cells({1}, 2, 12), 1, 0, {jumpTitle(3)}}, {cells({1}, 3, 600)}, {cells({1, 2, 3, 4}, 1, 1500)},
          {cells({1}, 4, 6600)}},
         firstPlay({jumpTitle(1)}),
         {"extra not the main feature (title 3)", "extra not the main feature (title 3)",
          "feature the first-play chain starts it after title 1", "extra not the main feature (title 3)"},
         "3 first-play"},
        {"first play to the title menu, whose post command picks the feature",
         {{cells({1}, 2, 30)}, {kFilm}},
         toTitleMenu({}, {jumpTitle(2)}, false),
         {"extra not the main feature (title 2)", "feature the title menu's commands start it"},
         "2 title-menu"},
        {"a still title menu waits for its buttons",
         {{cells({1}, 2, 30)}, {kFilm}},
         toTitleMenu({}, {jumpTitle(1)}, true),
         {"extra not the main feature (title 2)",
          "feature " + kLongest +
              "; not started by first play: the title menu waits for its buttons, which the information files do not hold"},
         "2 longest"},
        {"a conditional first play is not followed",
         {{cells({1}, 2, 30)}, {kFilm}},
         firstPlay({onlyIfRegisterIsOne(jumpTitle(1))}),
         {"extra not the main feature (title 2)",
          "feature " + kLongest +
              "; not started by first play: command 1 of the first-play chain compares registers, which dvdtitles "
              "does not follow"},
         "2 longest"},
        {"a short first title that ends playback",
         {{cells({1}, 2, 3), 1, 0, {exitCommand()}}, {kFilm}},
         firstPlay({jumpTitle(1)}),
         {"extra not the main feature (title 2)",
          "feature " + kLongest + "; not started by first play: title 1 (0:00:03.000, short) ends playback"},
         "2 longest"},
        {"short titles that jump in a loop",
         {{cells({1}, 2, 3), 1, 0, {jumpTitle(2)}}, {cells({1}, 3, 3), 1, 0, {jumpTitle(1)}}, {kFilm}},
         firstPlay({jumpTitle(1)}),
         {"extra not the main feature (title 3)", "extra not the main feature (title 3)",
          "feature " + kLongest + "; not started by first play: first play comes back to title 1"},
         "3 longest"},
        {"first play to a decoy",
         {{kFilm}, {cells({4, 3, 2, 1})}},
         firstPlay({jumpTitle(2)}),
         {"feature " + kLongest + "; not started by first play: first play starts title 2, a decoy",
          "decoy [1] plays its cells out of order: cell 3 (sectors 200\xE2\x80\x93" "299) after cell 4 (sectors "
          "300\xE2\x80\x93" "399)"},
         "1 longest"},
        {"a title without details leaves the main feature unknown",
         {{kFilm}, {kFilm}, {{}, 1, 0, {}, false}},
         firstPlay({jumpTitle(1)}),
         {"extra the main feature is unknown: title 3 has no details", "duplicate [1] plays the same cells as title 1",
          "-"},
         "0 null",
         "title 3 has no details"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Disc disc = discOf(c.titles);
        // Rows and details come from one discOf call, which keeps them the same length and in the
        // same order.
        const Kinds kinds = classifyTitles(disc.rows, disc.details, c.navigation, c.unknown);
        // The whole list is compared at once, so a rule that wrongly touches a neighbouring title
        // fails the case too.
        EXPECT_EQ(described(kinds), c.kinds);
        EXPECT_EQ(mainOf(kinds), c.main);
    }
}

// Every title but the first plays the same 999 cells from another cell on:
// each a decoy of the first, found within the searches' budgets.
TEST(Kinds, NinetyNineTitlesOf999CellsAreClassified) {
    std::vector<T> titles;
    std::vector<C> film;
    // 999 is three VOBs of 250 cells and one of 249: n = 250 is cell 1 of VOB 2, and n = 998 is
    // cell 249 of VOB 4.
    for (int n = 0; n < 999; ++n) {
        // 999 cells over four VOBs, each cell of a VOB after the one before it.
        const int vob = n / 250 + 1, id = n % 250 + 1;
        // Equal times give all 99 titles the same length, 999 times 7 or 6993 seconds, so length
        // cannot tell the film from its copies; the order of the cells has to.
        film.push_back(cell(id, vob, 7));
    }
    titles.push_back({film});
    for (int k = 1; k < 99; ++k) {
        std::vector<C> shuffled = film;
        // The starting index ends in 1, from 11 to 981, and so is not a multiple of 250. With k =
        // 25 the title starts at index 251, cell 2 of VOB 2, and plays that VOB's cell 1 last. A
        // start at index 250 would merely move whole VOBs, leaving the cells inside each one in
        // order.
        std::rotate(shuffled.begin(), shuffled.begin() + k * 10 + 1, shuffled.end());  // never at a VOB's start
        titles.push_back({shuffled});
    }
    const Disc disc = discOf(titles);
    // First play is aimed at title 2, a decoy, so it must not decide the main feature: title 1 has
    // to win as "longest" instead.
    const Kinds kinds = classifyTitles(disc.rows, disc.details, firstPlay({jumpTitle(2)}), "");
    // Stops the test on a wrong count, before the loop below indexes the titles.
    ASSERT_EQ(kinds.titles.size(), 99u);
    EXPECT_EQ(kinds.mainTitle, 1);
    EXPECT_STREQ(kinds.mainReason, "longest");
    // Starts at index 1 to pass over title 1, the film itself. Index i is title i + 1, which is
    // what a failure prints.
    for (std::size_t i = 1; i < kinds.titles.size(); ++i) {
        EXPECT_EQ(kinds.titles[i].kind, TitleKind::kDecoy) << i + 1;
        EXPECT_EQ(kinds.titles[i].relatedTitles, std::vector<int>{1}) << i + 1;
    }
}

// --- The builder's discs of each kind, in a folder and in an image -----------------------

std::vector<std::string> describedDisc(const DiscResult& disc) {
    // Only the titles are copied, since described() reads nothing else; the main feature is
    // checked separately from the DiscResult's own fields.
    Kinds kinds;
    for (const KindOfTitle& kind : disc.kinds) kinds.titles.push_back(kind);
    return described(kinds);
}

// Serves the expected decoys in the table below, which all copy title 1.
const std::string kD = "decoy [1] ";
// The count and the range of lengths are part of the reason, so all episodes of one disc share the
// same text; a change to one title's length in the builder can change it for all of them.
const std::string kE = "episode one of 4 titles of 0:21:20 to 0:23:20, each with its own content";
const std::string kE3 = "episode one of 3 titles of 0:22:00 to 0:23:00, each with its own content";

TEST(KindDiscs, EachDiscGivesItsKindsAndMainFeatureInAFolderAndAnImage) {
    // Keyed by the disc's name: first the line for each title in disc order, then the main title's
    // number and reason. One entry serves both the folder and the image, which must give the same
    // answer.
    const std::map<std::string, std::pair<std::vector<std::string>, std::string>> expected = {
        {"decoys",
         {{"feature " + kLongest, kD + "plays cell 1 twice",
           kD + "plays its cells out of order: cell 2 (sectors 1000\xE2\x80\x93" "1999) after cell 3 (sectors 2000\xE2\x80\x93" "2999)",
           kD + "gives cell 3 2:30:00.000 where title 1 gives it 0:25:00.000", kD + "a cell command ends it after cell 2 of 4",
           kD + "a cell command links back to chapter 1 after its last cell", kD + "its post command jumps back to its own title"},
          "1 longest"}},
        {"duplicates",
         {{"feature " + kLongest, "duplicate [1] plays the same cells as title 1", "extra not the main feature (title 1)",
           "duplicate [3] plays the same cells as title 3"},
          "1 longest"}},
        {"series-play-all",
         {{"playAll [2,3,4,5] plays titles 2, 3, 4, 5 in a row", kE, kE, kE, kE, "extra not one of the episodes"}, "0 episodes"}},
        {"series-decoys",
         {{kE3, kE3, kE3,
           kD + "plays its cells out of order: cell 2 (sectors 1000\xE2\x80\x93" "1999) after cell 3 (sectors 2000\xE2\x80\x93" "2999)",
           kD + "plays cell 1 twice"},
          "0 episodes"}},
        {"film-extras",
         {{"extra not the main feature (title 2)", "feature " + kLongest, "extra not the main feature (title 2)"}, "2 longest"}},
        {"film-in-parts",
         {{"feature " + kLongest, "extra plays part of title 1", "extra plays part of title 1",
           "extra not the main feature (title 1)"},
          "1 longest"}},
        {"first-play",
         {{"extra not the main feature (title 2)", "feature the first-play chain starts it", "extra not the main feature (title 2)"},
          "2 first-play"}},
        {"warning",
         {{"extra not the main feature (title 3)", "extra not the main feature (title 3)",
           "feature the first-play chain starts it after title 1", "extra not the main feature (title 3)"},
          "3 first-play"}},
        {"title-menu",
         {{"extra not the main feature (title 2)", "feature the title menu's commands start it",
           "extra not the main feature (title 2)"},
          "2 title-menu"}},
        {"still-title-menu",
         {{"extra not the main feature (title 2)",
           "feature " + kLongest +
               "; not started by first play: the title menu waits for its buttons, which the information files do not hold"},
          "2 longest"}},
        {"conditional-first-play",
         {{"extra not the main feature (title 2)",
           "feature " + kLongest +
               "; not started by first play: command 1 of the first-play chain compares registers, which dvdtitles does "
               "not follow"},
          "2 longest"}},
        {"later-set",
         {{"extra not the main feature (title 3)", "extra not the main feature (title 3)",
           "feature " + kLongest + "; not started by first play: title 1 (0:02:00.000, short) ends playback"},
          "3 longest"}},
    };
    // Of this process's own: the builds' suites run side by side, the Windows
    // ones in one temporary folder.
    const TempFile workName{"kind-discs"};
    const std::filesystem::path work = workName.path();
    // Whatever already lies at this path has to go first: create_directories cannot make a folder
    // where a plain file stands, and leftover files would be read as part of a disc.
    std::filesystem::remove_all(work);
    const std::vector<KindDisc> discs = kindDiscs();
    // With equal counts here and each built disc looked up by name below, a disc added on one side
    // alone fails the test instead of going unchecked.
    ASSERT_EQ(discs.size(), expected.size());
    for (const KindDisc& disc : discs) {
        SCOPED_TRACE(disc.name);
        const std::filesystem::path folder = work / disc.name;
        // An ofstream makes no folders, so this one must exist before the files are written.
        std::filesystem::create_directories(folder / "VIDEO_TS");
        for (const auto& [name, bytes] : disc.files) {
            // The stream is a temporary, closed at the end of the statement, so the file is
            // complete before readPath opens it. Binary mode keeps Windows from altering bytes
            // that look like line ends.
            std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 static_cast<std::streamsize>(bytes.size()));
        }
        const std::string image = (work / (disc.name + ".iso")).string();
        // Built from the same bytes as the folder, so any difference between the two readings
        // comes from the way they were read.
        buildImage(disc.files).write(image);
        const auto want = expected.find(disc.name);
        // Must precede the uses of want->second below, as the end iterator may not be
        // dereferenced.
        ASSERT_NE(want, expected.end());
        // Empty on the first pass, for the folder, which stores its id here; the second pass
        // compares the image's id with it. A disc must have the same id in both forms.
        std::optional<std::string> folderId;
        for (const std::string& path : {folder.string(), image}) {
            SCOPED_TRACE(path);
            const PathRead read = readPath(path, ReadOptions{});
            ASSERT_TRUE(read.disc) << read.failure.message;
            EXPECT_EQ(describedDisc(*read.disc), want->second.first);
            EXPECT_EQ(std::to_string(read.disc->mainTitle) + " " +
                          (read.disc->mainTitleReason != nullptr ? read.disc->mainTitleReason : "null"),
                      want->second.second);
            // Without this check, two readings that both lack an id would pass, since an empty
            // folderId skips the comparison.
            ASSERT_TRUE(read.disc->discId);
            if (folderId) {
                EXPECT_EQ(read.disc->discId, folderId);
            }
            folderId = read.disc->discId;
        }
    }
    std::filesystem::remove_all(work);
}

}  // namespace

namespace {

// The real discs: one clip in every title, so each set's titles after its
// first are duplicates of it; no decoy but menus-pal's title 4, whose chain
// plays its only cell twice, a decoy by rule.
TEST(RealDiscKinds, TheFixturesDecoysAndMainFeatures) {
    if (fixtureDiscs().empty()) GTEST_SKIP() << "no real discs in " << realDiscsFolder();
    for (const FixtureDisc& expected : fixtureDetails()) {
        SCOPED_TRACE(expected.disc);
        const PathRead read = readPath((realDiscsFolder() / expected.disc).string(), ReadOptions{});
        ASSERT_TRUE(read.disc) << read.failure.message;
        std::vector<int> decoys;
        int episodes = 0;
        for (std::size_t i = 0; i < read.disc->kinds.size(); ++i) {
            // Positions count from 0 and titles from 1, hence the 1 added: the decoy at index 3 is
            // title 4.
            if (read.disc->kinds[i].kind == TitleKind::kDecoy) decoys.push_back(static_cast<int>(i) + 1);
            episodes += read.disc->kinds[i].kind == TitleKind::kEpisode;
        }
        EXPECT_EQ(decoys, std::string(expected.disc) == "menus-pal" ? std::vector<int>{4} : std::vector<int>{});
        EXPECT_EQ(read.disc->mainTitle, expected.mainTitle);
        // A main title of 0 in the fixture stands for a disc of episodes, and such a disc must
        // have exactly three; the others must have none. The reason checked next follows the same
        // split.
        EXPECT_EQ(episodes, expected.mainTitle == 0 ? 3 : 0);
        // Compares the text, not the pointers, and fails rather than crashes if the reason is
        // null.
        EXPECT_STREQ(read.disc->mainTitleReason, expected.mainTitle == 0 ? "episodes" : "first-play");
    }
}

}  // namespace
