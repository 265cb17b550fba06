// Descriptor faults at every open, seek and read of a call in turn, and every
// read delivering short: each faulted call gives what the reader's contract
// gives for that failure at that point of the file's layout, and leaves
// nothing open, nothing allocated and the module state sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/identifiers.h"
#include "ifo_builder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::pair<int, int>>;
using Lines = std::vector<std::string>;

const char* const kSeekFailed = "misc.cpp/N: error in lseek";
const char* const kHeaderFailed = "ifo_main.cpp/N: something went wrong when reading file.";
const char* const kTableFailed = "ifoReadLB: *";
constexpr std::size_t kHalfBlock = kSectorBytes / 2;

const Rows kFiveTitles = numberedRows(5);

const char* callName(FileCall step) {
    switch (step) {
    case FileCall::kOpen: return "open";
    case FileCall::kHeaderSeek: case FileCall::kTableSeek: case FileCall::kWholeSeek: return "seek";
    default: return "read";
    }
}

// What a faulted call gives, beside the lines it prints.
enum class Gives {
    kNothing,       // 0, the pointer untouched, the map unchanged
    kWithoutTable,  // the clean outcome without that table
    kAsIfZeroed,    // that of the file with the bytes left unread zero
    kClean,         // the clean outcome
};
// Whether a short read still delivers the bytes that its table needs.
enum class Delivers { kAny, kEnough, kTooFew };
struct Rule {
    IoFault kind;
    FileCall step;
    Delivers delivers;
    std::vector<const char*> diagnostics;
    Gives gives;
};
// A call that no rule names is not faulted: kShort passes opens and seeks.
const Rule kRules[] = {
    {IoFault::kFail, FileCall::kOpen, Delivers::kAny, {}, Gives::kNothing},
    {IoFault::kFail, FileCall::kHeaderSeek, Delivers::kAny, {kSeekFailed, kHeaderFailed}, Gives::kNothing},
    {IoFault::kFail, FileCall::kHeaderRead, Delivers::kAny, {kHeaderFailed}, Gives::kNothing},
    {IoFault::kFail, FileCall::kTableSeek, Delivers::kAny, {kSeekFailed, kTableFailed}, Gives::kWithoutTable},
    {IoFault::kFail, FileCall::kTableRead, Delivers::kAny, {kTableFailed}, Gives::kWithoutTable},
    {IoFault::kFail, FileCall::kTableReadBeforeWhole, Delivers::kAny, {kTableFailed}, Gives::kWithoutTable},
    {IoFault::kFail, FileCall::kWholeSeek, Delivers::kAny, {kSeekFailed, kTableFailed}, Gives::kWithoutTable},
    {IoFault::kFail, FileCall::kWholeRead, Delivers::kAny, {kTableFailed}, Gives::kWithoutTable},
    // A short header attaches with its second half zero.
    {IoFault::kShort, FileCall::kHeaderRead, Delivers::kAny, {}, Gives::kAsIfZeroed},
    // A one-block table loads when the half delivered holds its length
    // field and every byte its length counts; the rest of its block is zero.
    {IoFault::kShort, FileCall::kTableRead, Delivers::kEnough, {}, Gives::kAsIfZeroed},
    {IoFault::kShort, FileCall::kTableRead, Delivers::kTooFew, {kTableFailed}, Gives::kWithoutTable},
    // The whole read that follows delivers the block again.
    {IoFault::kShort, FileCall::kTableReadBeforeWhole, Delivers::kAny, {}, Gives::kClean},
    // A table that the file cannot deliver whole is not loaded.
    {IoFault::kShort, FileCall::kWholeRead, Delivers::kAny, {kTableFailed}, Gives::kWithoutTable},
};

const Rule* ruleFor(IoFault kind, FileCall step, Delivers delivers) {
    for (const Rule& rule : kRules) {
        if (rule.kind == kind && rule.step == step && (rule.delivers == Delivers::kAny || rule.delivers == delivers)) {
            return &rule;
        }
    }
    return nullptr;
}

// What a call is expected to give.
struct Outcome {
    int32_t result;
    bool set;
    Rows rows;
    Lines diagnostics;
    Lines io;
};

struct File {
    std::string path;
    Bytes bytes;
    std::vector<TableRead> tables;
    bool videoManager;
    bool titleTableFirst;  // tables[0] is the title table: a video manager pointing to one
    Rows titles;           // a video manager's map
    std::vector<PlannedCall> steps;
};

File describe(const std::string& path, const Rows& titles) {
    File file{path, readFileBytes(path), {}, false, false, titles, {}};
    file.tables = tableReads(file.bytes);
    file.videoManager = file.bytes.size() >= kIdentifierLength && std::equal(kVmgIdentifier, kVmgIdentifier + kIdentifierLength, file.bytes.begin());
    file.titleTableFirst = file.videoManager && !file.tables.empty() && file.bytes.size() >= 0xC8 &&
                           (file.bytes[0xC4] | file.bytes[0xC5] | file.bytes[0xC6] | file.bytes[0xC7]) != 0;
    file.steps = plannedCalls(file.bytes);
    file.steps.pop_back();  // close: neither counted nor faulted
    return file;
}

// The calls made when the one at `failed` ends its table's load: the rest of
// that table's calls are not made. Every call that opened the file closes it.
Lines ioWithout(const File& file, std::size_t failed) {
    const int table = file.steps[failed].table;
    Lines io;
    for (std::size_t i = 0; i < file.steps.size(); ++i) {
        if (i > failed && (table < 0 || file.steps[i].table == table)) continue;
        io.push_back(file.steps[i].text);
    }
    if (failed > 0) io.push_back("close");
    return io;
}

// The map the module holds before each faulted call.
Outcome previousMap() { return {5, true, kFiveTitles, {}, {}}; }

Outcome clean(const File& file) {
    Outcome outcome = file.videoManager ? Outcome{static_cast<int32_t>(file.titles.size()), true, file.titles, {}, {}}
                                        : previousMap();
    outcome.io = ioWithout(file, file.steps.size() - 1);
    return outcome;
}

Outcome observed(const Call& c) {
    return {c.result, c.mapSet(), c.mapSet() ? c.rows(0, c.result) : Rows{}, c.diagnostics, c.io};
}

// A short read leaves the buffer's unread bytes as they were, zero: the
// outcome is that of a copy of the file whose bytes there are zero.
Outcome withZeroedBytes(const File& file, uint64_t from) {
    Bytes bytes = file.bytes;
    const auto end = std::min<uint64_t>(from + kHalfBlock, bytes.size());
    for (uint64_t at = from; at < end; ++at) bytes[static_cast<std::size_t>(at)] = 0;
    const TempFile copy = fileWith(bytes, "zeroed");
    return observed(call(copy.path()));
}

// Whether the half block that a short read of the call at `step` delivers
// (less where the file ends) holds what its table needs.
Delivers shortReadDelivers(const File& file, std::size_t step) {
    const int table = file.steps[step].table;
    if (table < 0) return Delivers::kAny;
    const TableRead& read = file.tables[static_cast<std::size_t>(table)];
    const uint64_t left = read.position < file.bytes.size() ? file.bytes.size() - read.position : 0;
    return std::min<uint64_t>(kHalfBlock, left) >= read.firstReadNeeds ? Delivers::kEnough : Delivers::kTooFew;
}

// What a call gives when the call at `failed` (0-based) meets `rule`.
Outcome expectedOutcome(const File& file, std::size_t failed, const Rule& rule) {
    const PlannedCall& planned = file.steps[failed];
    Outcome outcome = clean(file);
    switch (rule.gives) {
    case Gives::kClean: return outcome;
    case Gives::kAsIfZeroed:
        return withZeroedBytes(file, planned.table < 0 ? kHalfBlock
                                                       : file.tables[static_cast<std::size_t>(planned.table)].position + kHalfBlock);
    case Gives::kNothing: outcome = {0, false, {}, {}, {}}; break;
    case Gives::kWithoutTable:
        // Without its title table a video manager gives nothing.
        if (planned.table == 0 && file.titleTableFirst) outcome = {0, false, {}, {}, {}};
        break;
    }
    outcome.diagnostics.assign(rule.diagnostics.begin(), rule.diagnostics.end());
    outcome.io = ioWithout(file, failed);
    return outcome;
}

class Sweep {
public:
    Sweep() : fiveTitles_(videoManager(numberedRows(5))), titleSet_(IfoImage::titleSet().write()) {}

    // Faults each call of one start on `path` in turn, then none.
    void run(const std::string& path, const Rows& titles, IoFault kind) {
        const File file = describe(path, titles);
        const std::size_t planned = file.steps.size();
        struct Run {
            const Rule* rule;     // none past the planned calls, or for a call that kShort passes
            int32_t primedFirst;  // the five-title video manager's result before the expected outcome
            Outcome expected;
            int32_t primedAgain;  // and before the faulted call
            Call faulted;
        };
        sweepFaults(
            path + ", " + (kind == IoFault::kFail ? "failing" : "short") + " call",
            [&](int failAt) {
                const auto step = static_cast<std::size_t>(failAt - 1);
                const Rule* rule =
                    step < planned ? ruleFor(kind, file.steps[step].call, shortReadDelivers(file, step)) : nullptr;
                // The zeroed copy of a title set gives the map held: five titles.
                const int32_t primedFirst = call(fiveTitles_.path()).result;
                const Outcome expected = rule != nullptr ? expectedOutcome(file, step, *rule) : clean(file);
                const int32_t primedAgain = call(fiveTitles_.path()).result;
                return Run{rule, primedFirst, expected, primedAgain, call(path.c_str(), 0, failAt, kind)};
            },
            // A seek that kShort passes is still made: the sweep goes on.
            [](int failAt, const Run& run) { return run.faulted.ioCalls >= failAt; },
            [&](int failAt, const Run& run) {
                const auto step = static_cast<std::size_t>(failAt - 1);
                SCOPED_TRACE(step < planned ? "(" + file.steps[step].text + ")" : std::string("(none)"));
                const Rule* rule = run.rule;
                if (rule != nullptr && rule->delivers == Delivers::kTooFew) ++tablesCutShort_;
                ASSERT_EQ(run.primedFirst, 5);
                ASSERT_EQ(run.primedAgain, 5);
                const Outcome& expected = run.expected;
                const Call& c = run.faulted;
                EXPECT_TRUE(c.sameDescriptors);
                EXPECT_EQ(c.stillAllocated, 0);
                EXPECT_EQ(c.ioFaulted, rule != nullptr);
                if (rule != nullptr) {
                    EXPECT_STREQ(c.failedIoCall, callName(rule->step));
                }
                const Outcome got = observed(c);
                EXPECT_EQ(got.result, expected.result);
                EXPECT_EQ(got.set, expected.set);
                EXPECT_EQ(got.rows, expected.rows);
                EXPECT_EQ(got.diagnostics, expected.diagnostics);
                EXPECT_EQ(got.io, expected.io);
                EXPECT_EQ(c.ioCalls, std::count_if(expected.io.begin(), expected.io.end(),
                                                   [](const std::string& entry) { return entry != "close"; }));

                // The map now held: the faulted call's if it read a video
                // manager, else the five titles still. A clean call then works.
                const bool replaced = file.videoManager && expected.set;
                const Call after = call(titleSet_.path());
                EXPECT_EQ(after.result, replaced ? expected.result : 5);
                ASSERT_TRUE(after.mapSet());
                EXPECT_EQ(after.rows(0, after.result), replaced ? expected.rows : kFiveTitles);
                const Call five = call(fiveTitles_.path());
                EXPECT_EQ(five.result, 5);
                ASSERT_TRUE(five.mapSet());
                EXPECT_EQ(five.rows(0, 5), kFiveTitles);
            },
            static_cast<int>(planned) + 1);
    }

    // The short reads met so far that left a table's slot empty.
    int tablesCutShort() const { return tablesCutShort_; }

private:
    static TempFile videoManager(const Rows& rows) {
        IfoImage image = IfoImage::videoManager();
        image.table(0xC4, 1, titleTable(rows));
        return image.write();
    }

    TempFile fiveTitles_;
    TempFile titleSet_;
    int tablesCutShort_ = 0;
};

// The information files of a disc folder, each with the disc's map.
std::vector<std::pair<std::string, Rows>> discFiles(const fs::path& disc) {
    const Rows titles = readExpected((disc / "expected.json").string());
    std::vector<std::pair<std::string, Rows>> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(disc / "VIDEO_TS", error)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".IFO" || extension == ".BUP") files.emplace_back(entry.path().string(), titles);
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(DescriptorFaults, EveryCallOfTheSampleAndBuiltVideoManagersInTurn) {
    const TempFile built = videoManagerWithEveryTableKind().write();
    // A one-block title table whose later rows lie in its second half.
    IfoImage oneBlock = IfoImage::videoManager();
    oneBlock.table(0xC4, 1, titleTable(numberedRows(120)));
    const TempFile builtOneBlock = oneBlock.write();

    std::vector<std::pair<std::string, Rows>> files = discFiles(TITLEMAP_SAMPLE_DIR);
    ASSERT_EQ(files.size(), 6u);
    files.emplace_back(built.path(), numberedRows(171));
    files.emplace_back(builtOneBlock.path(), numberedRows(120));
    Sweep sweep;
    for (const auto& [path, titles] : files) {
        sweep.run(path, titles, IoFault::kFail);
        sweep.run(path, titles, IoFault::kShort);
    }
    // The one-block table of 120 titles is longer than the half a short
    // read delivers.
    EXPECT_GE(sweep.tablesCutShort(), 1);
}

// On Windows a UTF-8 name that the ANSI open cannot find is opened again by
// its UTF-16 form; a fault in the first open leaves that retry to read it.
TEST(DescriptorFaults, EachOpenOfAUtfEightPath) {
    const TempFile base("utf8");
    const fs::path file = fs::u8path(std::string(base.path()) + u8"-ディスク.IFO");
    fs::copy_file(fs::path(TITLEMAP_SAMPLE_DIR) / "VIDEO_TS" / "VIDEO_TS.IFO", file);
    const std::string path = file.u8string();
#ifdef _WIN32
    const Lines opens = {"open", "open"};
#else
    const Lines opens = {"open"};
#endif
    const Call clean = call(path.c_str());
    ASSERT_EQ(clean.result, 5);
    ASSERT_GE(clean.io.size(), opens.size());
    EXPECT_EQ(Lines(clean.io.begin(), clean.io.begin() + static_cast<std::ptrdiff_t>(opens.size())), opens);
    for (std::size_t failAt = 1; failAt <= opens.size(); ++failAt) {
        SCOPED_TRACE("failing open " + std::to_string(failAt));
        const bool last = failAt == opens.size();
        const Call c = call(path.c_str(), 0, static_cast<int>(failAt));
        EXPECT_TRUE(c.ioFaulted);
        EXPECT_STREQ(c.failedIoCall, "open");
        EXPECT_EQ(c.result, last ? 0 : 5);
        EXPECT_EQ(c.mapSet(), !last);
        EXPECT_TRUE(c.diagnostics.empty());
        EXPECT_TRUE(c.sameDescriptors);
    }
    std::error_code ignored;
    fs::remove(file, ignored);
}

TEST(RealDiscDescriptorFaults, EveryCallOfEveryInformationFileInTurn) {
    const std::vector<fs::path> discs = fixtureDiscs();
    if (discs.empty()) GTEST_SKIP() << "no real discs at " << realDiscsFolder().string();
    Sweep sweep;
    for (const fs::path& disc : discs) {
        for (const auto& [path, titles] : discFiles(disc)) {
            sweep.run(path, titles, IoFault::kFail);
            sweep.run(path, titles, IoFault::kShort);
        }
    }
}

}  // namespace
