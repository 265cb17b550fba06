#include "kind_discs.h"

#include <cstdio>
#include <utility>

#include "title_set_builder.h"

namespace {

// A cell of a built title: its VOB id, cell id and seconds.
struct Piece {
    int vob;
    int cell;
    int seconds;
};

// Each (VOB id, cell id) covers its own 1000 sectors of its set, in VOB id
// then cell id order, as an authoring tool lays them out.
BuiltSectors sectorsOf(int vob, int cell) {
    const auto first = static_cast<uint32_t>(((vob - 1) * 100 + (cell - 1)) * 1000);
    return {first, first + 999};
}

BuiltTime timeOf(int seconds) { return {seconds / 3600, seconds / 60 % 60, seconds % 60, 0, 1}; }

// A title's chain: one program, its cells as given, the post command Exit
// unless others are given.
BuiltChain chainOf(const std::vector<Piece>& pieces, std::vector<BuiltCommand> post = {exitCommand()}) {
    BuiltChain chain;
    chain.cells.assign(pieces.size(), 0);
    int total = 0;
    for (const Piece& piece : pieces) {
        chain.cellIds.emplace_back(piece.vob, piece.cell);
        chain.cellSectors.push_back(sectorsOf(piece.vob, piece.cell));
        chain.cellTimes.push_back(timeOf(piece.seconds));
        total += piece.seconds;
    }
    chain.time = timeOf(total);
    chain.post = std::move(post);
    return chain;
}

// Cells 1 to `cells` of one VOB, `seconds` each.
std::vector<Piece> run(int vob, int cells, int seconds) {
    std::vector<Piece> pieces;
    for (int cell = 1; cell <= cells; ++cell) pieces.push_back({vob, cell, seconds});
    return pieces;
}
std::vector<Piece> operator+(std::vector<Piece> a, const std::vector<Piece>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A title set whose titles are the chains, one each, in order.
TitleSetBuilder setOf(const std::vector<BuiltChain>& chains) {
    TitleSetBuilder builder;
    builder.audio(audioAttributes(0, 6, 0, "en"));
    for (std::size_t i = 0; i < chains.size(); ++i) {
        builder.chain(chains[i]).title({{static_cast<int>(i) + 1, 1}});
    }
    return builder;
}

struct Navigation {
    std::vector<BuiltCommand> firstPlay;  // empty: no first-play chain
    bool titleMenu = false;
    BuiltChain menu;
};

Bytes bytesOf(const IfoImage& image) {
    const TempFile file = image.write("kind-disc");
    return readFileBytes(file.path());
}

KindDisc discOf(const std::string& name, const std::vector<TitleSetBuilder>& sets, const Navigation& navigation = {}) {
    std::vector<std::pair<int, int>> titles;
    for (std::size_t set = 0; set < sets.size(); ++set) {
        const Bytes parts = sets[set].partOfTitleTable();
        const int count = parts[0] << 8 | parts[1];
        for (int title = 1; title <= count; ++title) titles.emplace_back(static_cast<int>(set) + 1, title);
    }
    IfoImage manager = IfoImage::videoManager();
    manager.table(0xC4, 1, titleTable(titles));
    Bytes attributes = tableWithLength(8 + 4 * static_cast<uint32_t>(sets.size()) - 1, 4, kSectorBytes, 0);
    putBE16(attributes, 0, static_cast<uint32_t>(sets.size()));
    manager.table(0xD0, 2, attributes);
    if (!navigation.firstPlay.empty()) {
        addNavigation(manager, navigation.firstPlay, navigation.titleMenu ? &navigation.menu : nullptr, 3);
    }
    if (!navigation.titleMenu) manager.bytesAt(3 * kSectorBytes, Bytes(kSectorBytes, 0));
    KindDisc disc{name, {}};
    const Bytes managerBytes = bytesOf(manager);
    disc.files.emplace_back("VIDEO_TS/VIDEO_TS.BUP", managerBytes);
    disc.files.emplace_back("VIDEO_TS/VIDEO_TS.IFO", managerBytes);
    for (std::size_t set = 0; set < sets.size(); ++set) {
        char stem[32];
        std::snprintf(stem, sizeof stem, "VIDEO_TS/VTS_%02d_0.", static_cast<int>(set) + 1);
        const Bytes file = sets[set].bytes();
        disc.files.emplace_back(std::string(stem) + "BUP", file);
        disc.files.emplace_back(std::string(stem) + "IFO", file);
    }
    return disc;
}

const std::vector<Piece> kFilm = run(1, 4, 1500);  // 1:40:00 in four cells

}  // namespace

std::vector<KindDisc> kindDiscs() {
    std::vector<KindDisc> discs;
    // The real title 1 among decoys of every sort, the longest of them
    // (title 2, its cells twice over) longer than it.
    {
        BuiltChain endsEarly = chainOf(kFilm);
        endsEarly.cellCommands = {exitCommand()};
        endsEarly.cellCommandOf = {0, 1, 0, 0};
        BuiltChain loops = chainOf(kFilm);
        loops.cellCommands = {linkChapter(1)};
        loops.cellCommandOf = {0, 0, 0, 1};
        discs.push_back(discOf("decoys", {setOf({chainOf(kFilm), chainOf(kFilm + kFilm),
                                                 chainOf({{1, 1, 1500}, {1, 3, 1500}, {1, 2, 1500}, {1, 4, 1500}}),
                                                 chainOf({{1, 1, 1500}, {1, 2, 1500}, {1, 3, 9000}, {1, 4, 1500}}),
                                                 endsEarly, loops, chainOf(kFilm, {jumpSetTitle(7)})})}));
    }
    // The feature, its duplicate, an extra and its duplicate.
    discs.push_back(discOf("duplicates", {setOf({chainOf(kFilm), chainOf(kFilm), chainOf(run(2, 1, 600)),
                                                 chainOf(run(2, 1, 600))})}));
    // Four episodes and a title that plays them all, which first play starts.
    {
        const std::vector<Piece> episodes[] = {run(1, 2, 660), run(2, 2, 700), run(3, 2, 640), run(4, 2, 680)};
        discs.push_back(discOf("series-play-all",
                               {setOf({chainOf(episodes[0] + episodes[1] + episodes[2] + episodes[3]), chainOf(episodes[0]),
                                       chainOf(episodes[1]), chainOf(episodes[2]), chainOf(episodes[3]),
                                       chainOf(run(5, 1, 90))})},
                               {{jumpTitle(1)}, false, {}}));
    }
    // Three episodes, and decoys of the first.
    discs.push_back(discOf("series-decoys", {setOf({chainOf(run(1, 3, 450)), chainOf(run(2, 3, 440)), chainOf(run(3, 3, 460)),
                                                    chainOf({{1, 3, 450}, {1, 2, 450}, {1, 1, 450}}),
                                                    chainOf(run(1, 3, 450) + run(1, 3, 450))})}));
    // A film with extras: no rule applies beyond the longest.
    discs.push_back(discOf("film-extras", {setOf({chainOf(run(5, 1, 120)), chainOf(kFilm), chainOf(run(2, 2, 600))})}));
    // A film cut into two parts, and the title that plays them both.
    discs.push_back(discOf("film-in-parts", {setOf({chainOf(run(1, 2, 1800) + run(2, 2, 1200)), chainOf(run(1, 2, 1800)),
                                                    chainOf(run(2, 2, 1200)), chainOf(run(3, 1, 180))})}));
    // First play straight to the feature (title 2), though title 3 is longer.
    discs.push_back(discOf("first-play", {setOf({chainOf(run(1, 1, 120)), chainOf(run(2, 4, 1350)), chainOf(run(3, 4, 1500))})},
                           {{jumpTitle(2)}, false, {}}));
    // First play to a warning, whose post command starts the feature.
    discs.push_back(discOf("warning", {setOf({chainOf(run(1, 1, 15), {jumpTitle(3)}), chainOf(run(2, 1, 1200)),
                                              chainOf(run(3, 4, 1400)), chainOf(run(4, 4, 1500))})},
                           {{jumpTitle(1)}, false, {}}));
    // First play to the title menu, whose post command starts the feature.
    {
        BuiltChain menu = chainOf(run(1, 1, 10), {jumpTitle(2)});
        menu.cellIds.clear();
        discs.push_back(discOf("title-menu", {setOf({chainOf(run(5, 1, 600)), chainOf(kFilm), chainOf(run(2, 4, 1600))})},
                               {{jumpTitleMenu()}, true, menu}));
    }
    // A still title menu: its buttons choose, which no information file holds.
    {
        BuiltChain menu = chainOf(run(1, 1, 10), {exitCommand()});
        menu.cellIds.clear();
        menu.stills = {0xFF};
        discs.push_back(discOf("still-title-menu", {setOf({chainOf(run(5, 1, 600)), chainOf(kFilm)})},
                               {{jumpTitleMenu()}, true, menu}));
    }
    // First play that jumps only when a register says so.
    discs.push_back(discOf("conditional-first-play", {setOf({chainOf(run(5, 1, 1200)), chainOf(kFilm)})},
                           {{onlyIfRegisterIsOne(jumpTitle(1)), jumpTitle(2)}, false, {}}));
    // The feature in the second title set; the first set's cells have the
    // same VOB and cell ids, which are other cells there.
    discs.push_back(discOf("later-set", {setOf({chainOf(run(1, 1, 120)), chainOf(run(2, 2, 300))}), setOf({chainOf(kFilm)})},
                           {{jumpTitle(1)}, false, {}}));
    return discs;
}
