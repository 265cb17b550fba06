#include "disc/kinds.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "disc/json.h"  // lengthText

namespace {

using titlesets::Cell;
using titlesets::Command;
using titlesets::PlaybackTime;
using titlesets::TitleDetails;

// The first play's jumps that are followed at most.
constexpr int kMostJumps = 8;

// --- Commands ------------------------------------------------------------------------

// What a command does to playback, as far as telling titles apart needs.
enum class Op {
    kNothing,       // sets a register, or does nothing
    kExit,          // playback stops
    kTail,          // to the chain's post commands (LinkTailPGC)
    kJumpTitle,     // JumpTT: a disc title
    kJumpSetTitle,  // JumpVTS_TT: a title of the current set
    kTitleMenu,     // JumpSS to the video manager's title menu by type
    kManagerChain,  // JumpSS to a video-manager menu chain by number
    kMenu,          // JumpSS to another menu, or the first play
    kCall,          // CallSS: a menu, resuming later
    kLinkChain,     // LinkPGCN
    kLinkChapter,   // LinkPTTN
    kLinkProgram,   // LinkPGN
    kLinkCell,      // LinkCN
    kLinkBack,      // to the top of, or before, the current cell, program or chain
    kLinkForward,   // to the next cell or program
    kLinkOut,       // to the next, previous or parent chain, or resume
    kOther,         // a transfer dvdtitles does not read (Goto, Break, a register command that links)
};

struct Decoded {
    Op op = Op::kNothing;
    int number = 0;
    // Byte 1's upper nibble is not 0: it runs only when a compare of
    // registers holds, or is of a form never seen unconditional.
    bool conditional = false;
};

unsigned be16(const Command& command, std::size_t at) { return unsigned{command[at]} << 8 | command[at + 1]; }

Decoded linkCommand(const Command& command) {
    Decoded decoded;
    switch (command[1] & 0xFu) {
    case 1: {  // the link subset, in byte 7
        const unsigned which = command[7] & 0x1Fu;
        if (which == 0) return decoded;
        decoded.op = which == 1 || which == 3 || which == 5 || which == 7 || which == 9 ? Op::kLinkBack
                     : which == 2 || which == 6                                          ? Op::kLinkForward
                     : which == 0xD                                                      ? Op::kTail
                     : which == 0xA || which == 0xB || which == 0xC || which == 0x10      ? Op::kLinkOut
                                                                                          : Op::kOther;
        return decoded;
    }
    case 4: return {Op::kLinkChain, static_cast<int>(be16(command, 6) & 0x7FFFu), false};
    case 5: return {Op::kLinkChapter, static_cast<int>(be16(command, 6) & 0x3FFu), false};
    case 6: return {Op::kLinkProgram, static_cast<int>(command[7] & 0x7Fu), false};
    case 7: return {Op::kLinkCell, static_cast<int>(command[7]), false};
    default: return {Op::kOther, 0, false};
    }
}

Decoded jumpCommand(const Command& command) {
    switch (command[1] & 0xFu) {
    case 1: return {Op::kExit, 0, false};
    case 2: return {Op::kJumpTitle, command[5], false};
    case 3: return {Op::kJumpSetTitle, command[5], false};
    case 6: {
        const unsigned target = command[5] >> 6, menuType = command[5] & 0xFu;
        if (target == 1 && menuType == 2) return {Op::kTitleMenu, 0, false};
        if (target == 3) return {Op::kManagerChain, static_cast<int>(be16(command, 2)), false};
        return {Op::kMenu, 0, false};
    }
    case 8: return {Op::kCall, 0, false};
    default: return {Op::kOther, 0, false};  // JumpVTS_PTT among them: its operands are not read
    }
}

Decoded decode(const Command& command) {
    const unsigned type = command[0] >> 5;
    Decoded decoded;
    if (type == 0) {
        // NOP does nothing; Goto, Break and SetTmpPML change the command flow.
        if ((command[1] & 0xFu) != 0) decoded = {Op::kOther, 0, false};
    } else if (type == 1) {
        decoded = (command[0] & 0x10u) != 0 ? jumpCommand(command) : linkCommand(command);
    } else if (type <= 3) {
        // Setting a register; one that links too is not read.
        if ((command[7] & 0x1Fu) != 0) decoded.op = Op::kOther;
    } else {
        decoded.op = Op::kOther;  // compares registers and then sets or links
    }
    if (decoded.op != Op::kNothing && (command[1] >> 4) != 0) decoded.conditional = true;
    if (type >= 4) decoded.conditional = true;
    return decoded;
}

// The first command of a list that transfers, and its number from 1.
std::optional<std::pair<Decoded, int>> firstTransfer(const std::vector<Command>& commands) {
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const Decoded decoded = decode(commands[i]);
        if (decoded.op != Op::kNothing) return std::make_pair(decoded, static_cast<int>(i) + 1);
    }
    return std::nullopt;
}

// --- Lengths -------------------------------------------------------------------------

std::int64_t framesOf(const PlaybackTime& time) {
    return ((std::int64_t{time.hours} * 60 + time.minutes) * 60 + time.seconds) * time.framesPerSecond + time.frames;
}

// a against b x numerator / denominator, exactly, across frame rates.
int compareScaled(const PlaybackTime& a, std::int64_t numerator, std::int64_t denominator, const PlaybackTime& b) {
    const std::int64_t left = framesOf(a) * b.framesPerSecond * denominator;
    const std::int64_t right = framesOf(b) * a.framesPerSecond * numerator;
    return left < right ? -1 : left > right ? 1 : 0;
}
int compareLengths(const PlaybackTime& a, const PlaybackTime& b) { return compareScaled(a, 1, 1, b); }

// "0:05:30": whole seconds, for a range of lengths.
std::string wholeSeconds(const PlaybackTime& time) {
    const std::string text = lengthText(time);
    return text.substr(0, text.size() - 4);
}

std::string numberList(const std::vector<int>& numbers) {
    std::string text;
    for (const int number : numbers) text += (text.empty() ? "" : ", ") + std::to_string(number);
    return text;
}

std::string titlesNamed(const std::vector<int>& numbers) {
    return (numbers.size() == 1 ? "title " : "titles ") + numberList(numbers);
}

// --- The titles ------------------------------------------------------------------------

// A cell's identity on the disc: its title set, VOB id and cell id; 0 for a
// cell without one.
using CellKey = std::uint64_t;
constexpr CellKey kVobBit = CellKey{1} << 31;

CellKey keyOf(int titleSet, const Cell& cell) {
    if (cell.vobId == 0 && cell.cellId == 0) return 0;
    return std::uint64_t(titleSet) << 32 | std::uint64_t(cell.vobId & 0xFFFF) << 8 | std::uint64_t(cell.cellId & 0xFF);
}
CellKey vobKeyOf(int titleSet, const Cell& cell) {
    if (cell.vobId == 0 && cell.cellId == 0) return 0;
    return std::uint64_t(titleSet) << 32 | std::uint64_t(cell.vobId & 0xFFFF) << 8;
}

struct Title {
    int number = 0;  // on the disc, from 1
    int titleSet = 0;
    int inSet = 0;
    const TitleDetails* details = nullptr;  // null without details
    std::vector<CellKey> keys;               // per cell
    bool identified = false;                 // every cell has an identity, and there is one
    bool cellCommands = false;
    bool manyVobs = false;                   // its cells come from more than one VOB id
    bool shares = false;                     // plays a cell that another title plays too
};

std::string cellName(const Title& title, const Cell& cell) {
    std::string name = "cell " + std::to_string(cell.cellId);
    if (title.manyVobs) name += " of VOB " + std::to_string(cell.vobId);
    return name;
}

std::string sectorsOf(const Cell& cell) {
    return "sectors " + std::to_string(cell.firstSector) + "\xE2\x80\x93" + std::to_string(cell.lastSector);
}

class Classifier {
public:
    Classifier(const std::vector<TitleMapEntry>& rows, const std::vector<titlesets::TitleResult>& details,
               const titlesets::Navigation& navigation)
        : navigation_(navigation) {
        titles_.resize(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            Title& title = titles_[i];
            title.number = static_cast<int>(i) + 1;
            title.titleSet = rows[i].vtsNumber;
            title.inSet = rows[i].vtsTitleNumber;
            if (i < details.size() && details[i].known) title.details = &details[i].details;
            if (title.details == nullptr) continue;
            const std::vector<Cell>& cells = title.details->cells;
            title.identified = !cells.empty();
            title.keys.reserve(cells.size());
            const Cell* firstIdentified = nullptr;  // whose VOB the others' are held against
            for (const Cell& cell : cells) {
                title.keys.push_back(keyOf(title.titleSet, cell));
                title.identified = title.identified && title.keys.back() != 0;
                title.cellCommands = title.cellCommands || cell.command.has_value();
                if (title.keys.back() == 0) continue;
                if (firstIdentified == nullptr) firstIdentified = &cell;
                title.manyVobs = title.manyVobs || cell.vobId != firstIdentified->vobId;
            }
        }
        result_.titles.resize(rows.size());
    }

    Kinds run(const std::string& mainUnknown) {
        findSharing();
        for (Title& title : titles_) {
            if (title.details == nullptr) continue;
            KindOfTitle& kind = kindOf(title);
            kind.known = true;
            if (!title.shares) continue;
            std::string reason = decoyReason(title);
            if (reason.empty()) continue;
            kind.kind = TitleKind::kDecoy;
            kind.reason = std::move(reason);
            decoy_.insert(title.number);
        }
        for (const Title& title : titles_) {
            if (isDecoy(title)) kindOf(title).relatedTitles = realTitleOf(title);
        }
        findDuplicates();
        findEpisodesAndPlayAlls();
        chooseMainFeature(mainUnknown);
        return std::move(result_);
    }

private:
    KindOfTitle& kindOf(const Title& title) { return result_.titles[static_cast<std::size_t>(title.number - 1)]; }
    bool isDecoy(const Title& title) const { return decoy_.count(title.number) != 0; }
    bool known(const Title& title) const { return title.details != nullptr; }
    bool is(const Title& title, TitleKind kind) const {
        const KindOfTitle& of = result_.titles[static_cast<std::size_t>(title.number - 1)];
        return of.known && of.kind == kind;
    }
    // Not a decoy, a duplicate or a play-all: what can be the main feature.
    bool eligible(const Title& title) const {
        return known(title) && !is(title, TitleKind::kDecoy) && !is(title, TitleKind::kDuplicate) &&
               !is(title, TitleKind::kPlayAll);
    }

    void findSharing() {
        // Every title's cells by key, in one sorted list: a cell that
        // several titles play has several numbers in its run.
        std::vector<std::pair<CellKey, int>> players;
        for (const Title& title : titles_) {
            for (const CellKey key : title.keys) {
                if (key != 0) players.emplace_back(key, title.number);
            }
        }
        std::sort(players.begin(), players.end());
        const auto playedBySeveral = [&players](CellKey key) {
            const auto from = std::lower_bound(players.begin(), players.end(), std::make_pair(key, INT_MIN));
            const auto to = std::upper_bound(from, players.end(), std::make_pair(key, INT_MAX));
            return from != to && from->second != std::prev(to)->second;
        };
        // The shortest time that any title gives each cell, and the shortest that another title than that one gives.
        for (Title& title : titles_) {
            for (std::size_t i = 0; i < title.keys.size(); ++i) {
                if (title.keys[i] == 0) continue;
                if (playedBySeveral(title.keys[i])) title.shares = true;
                const PlaybackTime& time = title.details->cells[i].time;
                Shortest& shortest = shortest_[title.keys[i]];
                if (shortest.title == 0 || compareLengths(time, shortest.time) < 0) {
                    if (shortest.title != title.number) shortest.second = {shortest.title, shortest.time};
                    shortest.title = title.number;
                    shortest.time = time;
                } else if (title.number != shortest.title &&
                           (shortest.second.first == 0 || compareLengths(time, shortest.second.second) < 0)) {
                    shortest.second = {title.number, time};
                }
            }
        }
    }

    // --- Decoys ---

    std::string decoyReason(const Title& title) {
        const std::vector<Cell>& cells = title.details->cells;
        // A cell played more than once: its plays counted in the title's
        // keys sorted, one list rather than a node per cell.
        std::vector<CellKey>& sorted = sortedKeys_;
        sorted.assign(title.keys.begin(), title.keys.end());
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (title.keys[i] == 0) continue;
            const auto [from, to] = std::equal_range(sorted.begin(), sorted.end(), title.keys[i]);
            const auto times = to - from;
            if (times < 2) continue;
            return "plays " + cellName(title, cells[i]) + " " + (times == 2 ? "twice" : std::to_string(times) + " times");
        }
        // A cell that does not start after the last one played from its VOB:
        // the VOBs sorted, beside the last cell played from each.
        std::vector<CellKey>& vobs = sorted;
        vobs.clear();
        for (const Cell& cell : cells) {
            if (const CellKey vob = vobKeyOf(title.titleSet, cell); vob != 0) vobs.push_back(vob);
        }
        std::sort(vobs.begin(), vobs.end());
        vobs.erase(std::unique(vobs.begin(), vobs.end()), vobs.end());
        constexpr std::size_t kNone = static_cast<std::size_t>(-1);
        std::vector<std::size_t>& lastOfVob = lastOfVob_;
        lastOfVob.assign(vobs.size(), kNone);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const CellKey vob = vobKeyOf(title.titleSet, cells[i]);
            if (vob == 0) continue;
            std::size_t& last = lastOfVob[static_cast<std::size_t>(std::lower_bound(vobs.begin(), vobs.end(), vob) - vobs.begin())];
            if (last != kNone) {
                const Cell& before = cells[last];
                if (cells[i].firstSector <= before.lastSector) {
                    return "plays its cells out of order: " + cellName(title, cells[i]) + " (" + sectorsOf(cells[i]) +
                           ") after " + cellName(title, before) + " (" + sectorsOf(before) + ")";
                }
            }
            last = i;
        }
        // A cell given more time than another title gives it.
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (title.keys[i] == 0) continue;
            const Shortest& shortest = shortest_[title.keys[i]];
            const std::pair<int, PlaybackTime> other =
                shortest.title != title.number ? std::make_pair(shortest.title, shortest.time) : shortest.second;
            if (other.first == 0 || compareLengths(cells[i].time, other.second) <= 0) continue;
            return "gives " + cellName(title, cells[i]) + " " + lengthText(cells[i].time) + " where title " +
                   std::to_string(other.first) + " gives it " + lengthText(other.second);
        }
        // A cell command that ends or leaves the title before its last cell.
        for (std::size_t i = 0; i + 1 < cells.size(); ++i) {
            if (!cells[i].command) continue;
            const Decoded decoded = decode(*cells[i].command);
            if (decoded.conditional) continue;
            const std::string where = " after cell " + std::to_string(i + 1) + " of " + std::to_string(cells.size());
            if (decoded.op == Op::kExit || decoded.op == Op::kTail) return "a cell command ends it" + where;
            const std::string back = linksBack(title, decoded, i);
            if (!back.empty()) return "a cell command " + back + where;
            if (leaves(title, decoded, i)) return "a cell command leaves it" + where;
        }
        if (!cells.empty() && cells.back().command) {
            const Decoded decoded = decode(*cells.back().command);
            const std::string back = decoded.conditional ? std::string() : linksBack(title, decoded, cells.size() - 1);
            if (!back.empty()) return "a cell command " + back + " after its last cell";
        }
        // A post command that links back into the title.
        for (std::size_t chain = 0; chain < title.details->chains.size(); ++chain) {
            const std::optional<std::size_t> last = lastCellOf(title, static_cast<int>(chain));
            if (!last) continue;
            for (const Command& command : title.details->chains[chain].post) {
                const Decoded decoded = decode(command);
                if (decoded.op == Op::kNothing || decoded.conditional) continue;
                const std::string back = linksBack(title, decoded, *last);
                if (!back.empty()) return "its post command " + back;
                break;  // the first certain transfer is the last command that runs
            }
        }
        return {};
    }

    std::optional<std::size_t> lastCellOf(const Title& title, int chain) const {
        const std::vector<Cell>& cells = title.details->cells;
        for (std::size_t i = cells.size(); i-- > 0;) {
            if (cells[i].chain == chain) return i;
        }
        return std::nullopt;
    }

    // The index among the title's cells of the first one of `chain` with `matches`.
    template <class Match>
    std::optional<std::size_t> firstCell(const Title& title, int chain, Match matches) const {
        const std::vector<Cell>& cells = title.details->cells;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (cells[i].chain == chain && matches(cells[i])) return i;
        }
        return std::nullopt;
    }

    // The title's own chain of number `number`, as an index into its chains.
    std::optional<int> ownChain(const Title& title, int number) const {
        const auto& chains = title.details->chains;
        for (std::size_t i = 0; i < chains.size(); ++i) {
            if (chains[i].number == number) return static_cast<int>(i);
        }
        return std::nullopt;
    }

    // How the command, run after cell `at`, goes back into the title ("links
    // back to chapter 1"); empty when it does not.
    std::string linksBack(const Title& title, const Decoded& decoded, std::size_t at) const {
        const TitleDetails& details = *title.details;
        const Cell& cell = details.cells[at];
        switch (decoded.op) {
        case Op::kJumpTitle:
            return decoded.number == title.number ? "jumps back to its own title" : std::string();
        case Op::kJumpSetTitle:
            return decoded.number == title.inSet ? "jumps back to its own title" : std::string();
        case Op::kLinkChain: {
            const std::optional<int> chain = ownChain(title, decoded.number);
            if (!chain || *chain > cell.chain) return {};
            return *chain == cell.chain ? "links back to its own chain" : "links back to its chain " + std::to_string(decoded.number);
        }
        case Op::kLinkChapter: {
            const int chapter = decoded.number;
            if (chapter < 1 || static_cast<std::size_t>(chapter) > details.chapterCells.size()) return {};
            const int first = details.chapterCells[static_cast<std::size_t>(chapter - 1)];
            return first <= static_cast<int>(at) ? "links back to chapter " + std::to_string(chapter) : std::string();
        }
        case Op::kLinkProgram: {
            const auto first = firstCell(title, cell.chain, [&](const Cell& each) { return each.program == decoded.number; });
            return first && *first <= at ? "links back to program " + std::to_string(decoded.number) : std::string();
        }
        case Op::kLinkCell:
            return decoded.number >= 1 && decoded.number <= cell.cellInChain
                       ? "links back to cell " + std::to_string(decoded.number) + " of its chain"
                       : std::string();
        case Op::kLinkBack: return "links back to the start of its cell, program or chain";
        default: return {};
        }
    }

    // Whether the command takes playback out of the title (another title, a
    // menu, another chain).
    bool leaves(const Title& title, const Decoded& decoded, std::size_t at) const {
        switch (decoded.op) {
        case Op::kJumpTitle:
        case Op::kJumpSetTitle:
        case Op::kTitleMenu:
        case Op::kManagerChain:
        case Op::kMenu:
        case Op::kCall:
        case Op::kLinkOut: return true;
        case Op::kLinkChain: {
            const std::optional<int> chain = ownChain(title, decoded.number);
            return !chain || *chain < title.details->cells[at].chain;
        }
        default: return false;
        }
    }

    // The lowest-numbered title, not a decoy, that plays the same cells once
    // each in ascending sector order.
    std::vector<int> realTitleOf(const Title& decoy) const {
        std::vector<CellKey> cells(decoy.keys);
        cells.erase(std::remove(cells.begin(), cells.end(), CellKey{0}), cells.end());
        std::sort(cells.begin(), cells.end());
        cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
        for (const Title& title : titles_) {
            if (!known(title) || isDecoy(title) || !title.identified || title.keys.size() != cells.size()) continue;
            std::vector<CellKey> its(title.keys);
            std::sort(its.begin(), its.end());
            if (its != cells) continue;
            const std::vector<Cell>& played = title.details->cells;
            bool ascending = true;
            for (std::size_t i = 1; i < played.size() && ascending; ++i) {
                ascending = played[i].firstSector > played[i - 1].lastSector;
            }
            if (ascending) return {title.number};
        }
        return {};
    }

    // --- Duplicates ---

    void findDuplicates() {
        // Each list of cells, the first title that plays it: the lists are
        // the titles' own, compared where they lie rather than copied.
        const auto byCells = [](const std::vector<CellKey>* a, const std::vector<CellKey>* b) { return *a < *b; };
        std::map<const std::vector<CellKey>*, int, decltype(byCells)> kept(byCells);
        for (const Title& title : titles_) {
            if (!known(title) || isDecoy(title) || !title.identified || title.cellCommands) continue;
            const auto [at, added] = kept.emplace(&title.keys, title.number);
            if (added) continue;
            KindOfTitle& kind = kindOf(title);
            kind.kind = TitleKind::kDuplicate;
            kind.reason = "plays the same cells as title " + std::to_string(at->second);
            kind.relatedTitles = {at->second};
        }
    }

    // --- Titles made of other titles ---

    // The titles of `parts` (not `whole` itself) whose cells, each title whole
    // and once, one after another, are exactly `whole`'s; empty when none
    // are, when it would take fewer than two, or when the search runs out of
    // steps.
    std::vector<int> madeOf(const Title& whole, const std::vector<const Title*>& parts) const {
        if (!whole.identified || whole.keys.size() < 2) return {};
        std::unordered_map<CellKey, std::vector<const Title*>> startingWith;
        for (const Title* part : parts) {
            if (part->number == whole.number || !part->identified || part->keys.size() >= whole.keys.size()) continue;
            startingWith[part->keys.front()].push_back(part);
        }
        const std::size_t cells = whole.keys.size();
        // reachedBy[p]: the part that ends just before cell p, on the first way found there.
        std::vector<const Title*> reachedBy(cells + 1, nullptr);
        std::vector<bool> reached(cells + 1, false);
        reached[0] = true;
        long steps = 0;
        for (std::size_t at = 0; at < cells; ++at) {
            if (!reached[at]) continue;
            const auto candidates = startingWith.find(whole.keys[at]);
            if (candidates == startingWith.end()) continue;
            for (const Title* part : candidates->second) {
                const std::size_t length = part->keys.size();
                if (at + length > cells || reached[at + length]) continue;
                steps += static_cast<long>(length);
                if (steps > kKindSearchSteps) return {};
                if (!std::equal(part->keys.begin(), part->keys.end(), whole.keys.begin() + static_cast<std::ptrdiff_t>(at))) {
                    continue;
                }
                reached[at + length] = true;
                reachedBy[at + length] = part;
            }
        }
        if (!reached[cells]) return {};
        std::vector<int> order;
        std::set<int> used;
        for (std::size_t at = cells; at > 0;) {
            const Title* part = reachedBy[at];
            if (!used.insert(part->number).second) return {};  // each once
            order.push_back(part->number);
            at -= part->keys.size();
        }
        if (order.size() < 2) return {};
        std::reverse(order.begin(), order.end());
        return order;
    }

    void findEpisodesAndPlayAlls() {
        std::vector<const Title*> pool;
        for (const Title& title : titles_) {
            if (eligible(title)) pool.push_back(&title);
        }
        std::vector<const Title*> left;
        for (const Title* title : pool) {
            if (madeOf(*title, pool).empty()) left.push_back(title);
        }
        const Title* longest = nullptr;
        for (const Title* title : left) {
            if (longest == nullptr || compareLengths(title->details->length, longest->details->length) > 0) longest = title;
        }
        if (longest == nullptr || framesOf(longest->details->length) == 0) return;
        std::vector<const Title*> episodes;
        for (const Title* title : left) {
            if (compareScaled(title->details->length, 4, 5, longest->details->length) >= 0) episodes.push_back(title);
        }
        if (episodes.size() < 3 || !eachHasItsOwnContent(episodes)) return;
        PlaybackTime shortest = episodes.front()->details->length;
        for (const Title* episode : episodes) {
            if (compareLengths(episode->details->length, shortest) < 0) shortest = episode->details->length;
        }
        const std::string low = wholeSeconds(shortest), high = wholeSeconds(longest->details->length);
        const std::string reason = "one of " + std::to_string(episodes.size()) + " titles of " +
                                   (low == high ? low : low + " to " + high) + ", each with its own content";
        for (const Title* episode : episodes) {
            KindOfTitle& kind = kindOf(*episode);
            kind.kind = TitleKind::kEpisode;
            kind.reason = reason;
            episodes_ = true;
        }
        for (const Title& title : titles_) {
            if (!eligible(title) || is(title, TitleKind::kEpisode)) continue;
            std::vector<int> order = madeOf(title, episodes);
            if (order.empty()) continue;
            KindOfTitle& kind = kindOf(title);
            kind.kind = TitleKind::kPlayAll;
            kind.reason = "plays " + titlesNamed(order) + " in a row";
            kind.relatedTitles = std::move(order);
        }
    }

    bool eachHasItsOwnContent(const std::vector<const Title*>& titles) const {
        std::unordered_map<CellKey, int> owner;  // of each cell and of each VOB
        for (const Title* title : titles) {
            for (const Cell& cell : title->details->cells) {
                // A VOB's key is told from its cells' by a bit that neither uses.
                const CellKey vob = vobKeyOf(title->titleSet, cell);
                for (const CellKey key : {keyOf(title->titleSet, cell), vob == 0 ? CellKey{0} : vob | kVobBit}) {
                    if (key == 0) continue;
                    const auto [at, added] = owner.emplace(key, title->number);
                    if (!added && at->second != title->number) return false;
                }
            }
        }
        return true;
    }

    // --- The main feature ---

    struct Start {
        int title = 0;
        bool throughMenu = false;
        std::vector<int> through;  // short titles on the way
        std::string whyNot;        // why first play names none, where it says
    };

    const Title* titleNumbered(int number) const {
        return number >= 1 && static_cast<std::size_t>(number) <= titles_.size()
                   ? &titles_[static_cast<std::size_t>(number - 1)]
                   : nullptr;
    }
    const Title* titleInSet(int titleSet, int inSet) const {
        for (const Title& title : titles_) {
            if (title.titleSet == titleSet && title.inSet == inSet) return &title;
        }
        return nullptr;
    }

    Start followFirstPlay(const PlaybackTime& longest) const {
        Start start;
        if (!navigation_.firstPlayRead) return start;
        const std::vector<Command>* commands = &navigation_.firstPlay;
        std::string where = "the first-play chain";
        const Title* from = nullptr;  // the short title whose post commands are read
        std::set<int> seen;
        bool inMenu = false;
        for (int jumps = 0;; ++jumps) {
            std::optional<std::pair<Decoded, int>> transfer = firstTransfer(*commands);
            if (!transfer && inMenu && commands == &navigation_.titleMenuPre) {
                if (navigation_.titleMenuWaits) {
                    start.whyNot = "the title menu waits for its buttons, which the information files do not hold";
                    return start;
                }
                commands = &navigation_.titleMenuPost;
                transfer = firstTransfer(*commands);
            }
            if (!transfer) {
                if (from != nullptr || inMenu) start.whyNot = where + " names no title after it";
                return start;
            }
            const Decoded& decoded = transfer->first;
            const std::string command = "command " + std::to_string(transfer->second) + " of " + where;
            if (decoded.conditional) {
                start.whyNot = command + " compares registers, which dvdtitles does not follow";
                return start;
            }
            const Title* target = nullptr;
            switch (decoded.op) {
            case Op::kJumpTitle: target = titleNumbered(decoded.number); break;
            case Op::kJumpSetTitle:
                if (from != nullptr) target = titleInSet(from->titleSet, decoded.number);
                break;
            case Op::kTitleMenu:
            case Op::kManagerChain:
                if (decoded.op == Op::kManagerChain &&
                    (!navigation_.titleMenuRead || decoded.number != navigation_.titleMenuChain)) {
                    start.whyNot = command + " goes to a menu, whose buttons the information files do not hold";
                    return start;
                }
                if (inMenu || !navigation_.titleMenuRead) {
                    start.whyNot = inMenu ? "the title menu comes back to itself" : "the title menu cannot be read";
                    return start;
                }
                inMenu = true;
                start.throughMenu = true;
                commands = &navigation_.titleMenuPre;
                where = "the title menu";
                from = nullptr;
                continue;
            case Op::kExit: start.whyNot = where + " ends playback"; return start;
            case Op::kMenu:
            case Op::kCall:
                start.whyNot = command + " goes to a menu, whose buttons the information files do not hold";
                return start;
            default:
                start.whyNot = command + " is not a jump that dvdtitles follows";
                return start;
            }
            if (target == nullptr || !known(*target)) {
                start.whyNot = command + " names a title the disc does not have";
                return start;
            }
            const std::string named = "title " + std::to_string(target->number);
            if (jumps >= kMostJumps) {
                start.whyNot = "first play takes more than " + std::to_string(kMostJumps) + " jumps";
                return start;
            }
            if (!seen.insert(target->number).second) {
                start.whyNot = "first play comes back to " + named;
                return start;
            }
            if (compareScaled(target->details->length, 1, 2, longest) < 0) {
                // A warning or a logo: what its post command starts next.
                start.through.push_back(target->number);
                from = target;
                commands = target->details->chains.empty() ? &empty_ : &target->details->chains.back().post;
                where = named + " (" + lengthText(target->details->length) + ", short)";
                continue;
            }
            if (!eligible(*target)) {
                const KindOfTitle& kind = result_.titles[static_cast<std::size_t>(target->number - 1)];
                start.whyNot = "first play starts " + named + ", " +
                               (kind.kind == TitleKind::kDecoy ? "a decoy" : kind.kind == TitleKind::kDuplicate ? "a duplicate" : "a play-all");
                return start;
            }
            start.title = target->number;
            return start;
        }
    }

    void chooseMainFeature(const std::string& mainUnknown) {
        std::string extra;
        if (!mainUnknown.empty()) {
            extra = "the main feature is unknown: " + mainUnknown;
        } else if (episodes_) {
            result_.mainReason = "episodes";
            extra = "not one of the episodes";
        } else {
            const Title* longest = nullptr;
            std::vector<int> ties;
            for (const Title& title : titles_) {
                if (!eligible(title)) continue;
                const int order = longest == nullptr ? 1 : compareLengths(title.details->length, longest->details->length);
                if (order > 0) {
                    longest = &title;
                    ties.clear();
                } else if (order == 0) {
                    ties.push_back(title.number);
                }
            }
            if (longest != nullptr) {
                const Start start = followFirstPlay(longest->details->length);
                if (start.title != 0) {
                    result_.mainTitle = start.title;
                    result_.mainReason = start.throughMenu ? "title-menu" : "first-play";
                    std::string reason = start.throughMenu ? "the title menu's commands start it" : "the first-play chain starts it";
                    if (!start.through.empty()) reason += " after " + titlesNamed(start.through);
                    kindOf(*titleNumbered(start.title)).reason = reason;
                } else {
                    result_.mainTitle = longest->number;
                    result_.mainReason = "longest";
                    std::string reason = "the longest title that is not a decoy, duplicate or play-all";
                    if (!ties.empty()) reason += ", as long as " + titlesNamed(ties);
                    if (!start.whyNot.empty()) reason += "; not started by first play: " + start.whyNot;
                    kindOf(*longest).reason = reason;
                }
                kindOf(*titleNumbered(result_.mainTitle)).kind = TitleKind::kFeature;
            } else {
                extra = "no title can be the main feature";
            }
        }
        const Title* main = titleNumbered(result_.mainTitle);
        for (const Title& title : titles_) {
            KindOfTitle& kind = kindOf(title);
            if (!kind.known || kind.kind != TitleKind::kExtra || !kind.reason.empty()) continue;
            if (main == nullptr) {
                kind.reason = extra;
            } else if (partOf(title, *main)) {
                kind.reason = "plays part of title " + std::to_string(main->number);
            } else {
                kind.reason = "not the main feature (title " + std::to_string(main->number) + ")";
            }
        }
    }

    // Whether `part`'s cells are a run of `whole`'s.
    static bool partOf(const Title& part, const Title& whole) {
        if (!part.identified || !whole.identified || part.keys.size() >= whole.keys.size()) return false;
        return std::search(whole.keys.begin(), whole.keys.end(), part.keys.begin(), part.keys.end()) != whole.keys.end();
    }

    struct Shortest {
        int title = 0;
        PlaybackTime time;
        std::pair<int, PlaybackTime> second{0, PlaybackTime{}};  // another title's shortest
    };

    const titlesets::Navigation& navigation_;
    std::vector<Title> titles_;
    std::unordered_map<CellKey, Shortest> shortest_;
    // A title's keys sorted and its VOBs' last cells, for the decoys' tests:
    // their room had once for every title.
    std::vector<CellKey> sortedKeys_;
    std::vector<std::size_t> lastOfVob_;
    std::set<int> decoy_;
    bool episodes_ = false;
    const std::vector<Command> empty_;
    Kinds result_;
};

}  // namespace

const char* kindName(TitleKind kind) {
    switch (kind) {
    case TitleKind::kFeature: return "feature";
    case TitleKind::kEpisode: return "episode";
    case TitleKind::kPlayAll: return "playAll";
    case TitleKind::kDuplicate: return "duplicate";
    case TitleKind::kDecoy: return "decoy";
    case TitleKind::kExtra: return "extra";
    }
    return "extra";
}

Kinds classifyTitles(const std::vector<TitleMapEntry>& rows, const std::vector<titlesets::TitleResult>& details,
                     const titlesets::Navigation& navigation, const std::string& mainUnknown) {
    return Classifier(rows, details, navigation).run(mainUnknown);
}
