// The reentrant entry: the title map read through a caller's source into the
// caller's rows, its lines handed to a caller's sink. From memory, at any
// position, it gives what start gives through the file, under every fault
// of a read and of an allocation, and in two threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "reader/ifo.h"
#include "ifo_builder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::pair<int, int>>;

const Rows kFiveTitles = numberedRows(5);
constexpr int32_t kUnwritten = -7;  // what no row of a title table holds
constexpr std::size_t kRowsHeld = kMaxTitleMapRows + 8;

// Every line as the library writes it, in fixed storage, so that collecting
// them allocates nothing that an allocation sweep would count.
struct CollectedLines {
    char text[8192];
    std::size_t used = 0;
};
void collect(void* context, const IfoDiagnostic& diagnostic) {
    auto* lines = static_cast<CollectedLines*>(context);
    const int length = ifoFormatDiagnostic(diagnostic, lines->text + lines->used, sizeof lines->text - lines->used);
    ASSERT_GT(length, 0);
    ASSERT_LT(lines->used + static_cast<std::size_t>(length), sizeof lines->text);
    lines->used += static_cast<std::size_t>(length);
}

// A memory source whose read numbered `failAt` (1 the first) meets `fault`.
enum class SourceFault { kNone, kPosition, kRead, kShort };
struct FaultyMemory {
    IfoMemory memory;
    SourceFault fault;
    int failAt;
    int calls = 0;
    bool injected = false;
};
int readFaulty(void* context, int64_t position, int count, void* buffer) {
    auto* faulty = static_cast<FaultyMemory*>(context);
    const IfoSource inner = ifoMemorySource(&faulty->memory);
    if (++faulty->calls == faulty->failAt && faulty->fault != SourceFault::kNone) {
        faulty->injected = true;
        switch (faulty->fault) {
        case SourceFault::kPosition: errno = EIO; return kIfoPositionFailed;
        case SourceFault::kRead: errno = EIO; return kIfoReadFailed;
        case SourceFault::kShort: return inner.readAt(inner.context, position, count / 2, buffer);
        case SourceFault::kNone: break;
        }
    }
    return inner.readAt(inner.context, position, count, buffer);
}

// The same fault in start's descriptor calls: the open is call 1, and each
// read of the source is a seek and a read there.
int descriptorCallFor(SourceFault fault, int failAt) {
    return fault == SourceFault::kNone ? 0 : 2 * failAt + (fault == SourceFault::kPosition ? 0 : 1);
}
IoFault descriptorFaultFor(SourceFault fault) { return fault == SourceFault::kShort ? IoFault::kShort : IoFault::kFail; }

struct EntryRead {
    IfoMapOutcome outcome;
    std::size_t count;
    Rows rows;             // the rows written
    bool restUnwritten;    // every row from count on as it was
    std::string lines;
    bool injected;
    int reads;
    bool allocationFailed;
    int stillAllocated;
};

// `bytes` placed `basePos` bytes into the memory read, after filler; the
// allocations watched (and the one numbered failAllocation failed) unless
// failAllocation is negative, as it must be where threads read at once.
EntryRead readEntry(const Bytes& bytes, int64_t basePos = 0, SourceFault fault = SourceFault::kNone, int failAt = 0,
                    int failAllocation = 0) {
    Bytes held(static_cast<std::size_t>(basePos), 0xEE);
    held.insert(held.end(), bytes.begin(), bytes.end());
    FaultyMemory faulty{{held.data(), held.size()}, fault, failAt};
    std::vector<TitleMapEntry> rows(kRowsHeld, TitleMapEntry{kUnwritten, kUnwritten});
    CollectedLines lines;
    std::size_t count = 12345;
    std::optional<AllocationFaults> allocations;
    if (failAllocation >= 0) allocations.emplace(failAllocation);
    errno = 0;
    const IfoMapOutcome outcome = ifoReadTitleMap(IfoSource{readFaulty, &faulty}, basePos, rows.data(), kMaxTitleMapRows,
                                                  IfoSink{collect, &lines}, &count);
    if (allocations) allocations->stop();
    EntryRead read{outcome, count, {}, true, std::string(lines.text, lines.used), faulty.injected, faulty.calls,
                   allocations && allocations->injected(), allocations ? allocations->stillAllocated() : 0};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i < count) {
            read.rows.emplace_back(rows[i].vtsNumber, rows[i].vtsTitleNumber);
        } else if (rows[i].vtsNumber != kUnwritten || rows[i].vtsTitleNumber != kUnwritten) {
            read.restUnwritten = false;
        }
    }
    return read;
}

// start on the file, with the five-title map held before, and its lines
// on standard error exactly as written.
struct Started {
    int32_t result;
    bool set;
    Rows rows;
    std::string lines;
    bool injected;
    bool allocationFailed;
    int stillAllocated;
};
class StartOnFile {
public:
    StartOnFile() : fiveTitles_(videoManagerOf(kFiveTitles)) {}
    Started run(const char* path, int failIo = 0, IoFault kind = IoFault::kFail, int failAllocation = 0) const {
        const Call primed = call(fiveTitles_.path());
        EXPECT_EQ(primed.result, 5);
        TitleMapEntry* map = kUntouched;
        StderrCapture capture;
        IoFaults io(failIo, kind);
        AllocationFaults allocations(failAllocation);
        errno = 0;
        const int32_t result = start(path, &map);
        allocations.stop();
        io.stop();
        Started started{result, map != kUntouched, {}, capture.finish(), io.injected(), allocations.injected(),
                        allocations.stillAllocated()};
        for (int32_t i = 0; started.set && i < result; ++i) started.rows.emplace_back(map[i].vtsNumber, map[i].vtsTitleNumber);
        return started;
    }
    static TempFile videoManagerOf(const Rows& rows) {
        IfoImage image = IfoImage::videoManager();
        image.table(0xC4, 1, titleTable(rows));
        return image.write();
    }

private:
    TempFile fiveTitles_;
};

// What start gives for each outcome of the entry, the five titles held before.
void expectSameAsStart(const EntryRead& entry, const Started& started) {
    EXPECT_EQ(entry.lines, started.lines);
    EXPECT_TRUE(entry.restUnwritten);
    switch (entry.outcome) {
    case IfoMapOutcome::kTitleMap:
        EXPECT_TRUE(started.set);
        EXPECT_EQ(static_cast<std::size_t>(started.result), entry.count);
        EXPECT_EQ(started.rows, entry.rows);
        break;
    case IfoMapOutcome::kOtherFile:
        EXPECT_EQ(entry.count, 0u);
        EXPECT_TRUE(started.set);
        EXPECT_EQ(started.rows, kFiveTitles);
        break;
    case IfoMapOutcome::kNoTitleTable:
    case IfoMapOutcome::kNotAttached:
        EXPECT_EQ(entry.count, 0u);
        EXPECT_FALSE(started.set);
        EXPECT_EQ(started.result, 0);
        break;
    }
}

// Each read of the entry from memory faulted in turn, then none, against
// start with the same fault in its descriptor calls; unfaulted, the same
// bytes further into the memory give the same too.
void sweepAgainstStart(const std::string& path, const StartOnFile& starter) {
    const Bytes bytes = readFileBytes(path);
    const EntryRead plain = readEntry(bytes);
    const EntryRead inside = readEntry(bytes, 3 * static_cast<int64_t>(kSectorBytes));
    EXPECT_EQ(inside.outcome, plain.outcome) << path;
    EXPECT_EQ(inside.rows, plain.rows) << path;
    EXPECT_EQ(inside.lines, plain.lines) << path;
    for (SourceFault fault : {SourceFault::kPosition, SourceFault::kRead, SourceFault::kShort}) {
        struct Run {
            EntryRead entry;
            Started started;
        };
        sweepFaults(
            path + ", fault " + std::to_string(static_cast<int>(fault)) + " at read",
            [&](int failAt) {
                return Run{readEntry(bytes, 0, fault, failAt),
                           starter.run(path.c_str(), descriptorCallFor(fault, failAt), descriptorFaultFor(fault))};
            },
            [](const Run& run) { return run.entry.injected; },
            [&](int, const Run& run) {
                EXPECT_EQ(run.entry.injected, run.started.injected);
                EXPECT_EQ(run.entry.stillAllocated, 0);
                EXPECT_EQ(run.started.stillAllocated, 0);
                expectSameAsStart(run.entry, run.started);
            },
            64);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
}

std::vector<std::string> informationFiles(const fs::path& disc) {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(disc / "VIDEO_TS", error)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".IFO" || extension == ".BUP") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ReentrantTitleMap, FromMemoryTheSampleAndBuiltFilesGiveWhatStartGivesUnderEveryReadFault) {
    const TempFile everyKind = videoManagerWithEveryTableKind().write();
    const TempFile oneBlock = StartOnFile::videoManagerOf(numberedRows(120));
    const TempFile titleSet = titleSetWithEveryTable().write();
    IfoImage beyond = IfoImage::videoManager();
    beyond.headerWord(0xC4, 40);
    const TempFile beyondTheEnd = beyond.write();
    std::vector<std::string> files = informationFiles(TITLEMAP_SAMPLE_DIR);
    ASSERT_EQ(files.size(), 6u);
    for (const TempFile* file : {&everyKind, &oneBlock, &titleSet, &beyondTheEnd}) files.emplace_back(file->path());

    const StartOnFile starter;
    for (const std::string& path : files) {
        sweepAgainstStart(path, starter);
        ASSERT_FALSE(HasFatalFailure());
    }
    // The entry's own outcomes, which start folds into its result.
    EXPECT_EQ(readEntry(readFileBytes(everyKind.path())).rows, numberedRows(171));
    EXPECT_EQ(readEntry(readFileBytes(titleSet.path())).outcome, IfoMapOutcome::kOtherFile);
    EXPECT_EQ(readEntry(readFileBytes(beyondTheEnd.path())).outcome, IfoMapOutcome::kNoTitleTable);
    EXPECT_EQ(readEntry(readFileBytes(everyKind.path()), 0, SourceFault::kRead, 1).outcome, IfoMapOutcome::kNotAttached);
}

TEST(RealDiscReentrantTitleMap, EveryInformationFileGivesWhatStartGivesUnderEveryReadFault) {
    const std::vector<fs::path> discs = fixtureDiscs();
    if (discs.empty()) GTEST_SKIP() << "no real discs at " << realDiscsFolder().string();
    const StartOnFile starter;
    for (const fs::path& disc : discs) {
        const Rows expected = readExpected((disc / "expected.json").string());
        const EntryRead videoManager = readEntry(readFileBytes((disc / "VIDEO_TS" / "VIDEO_TS.IFO").string()));
        EXPECT_EQ(videoManager.outcome, IfoMapOutcome::kTitleMap);
        EXPECT_EQ(videoManager.rows, expected) << disc;
        EXPECT_EQ(videoManager.lines, "");
        for (const std::string& path : informationFiles(disc)) {
            sweepAgainstStart(path, starter);
            ASSERT_FALSE(HasFatalFailure());
        }
    }
}

TEST(ReentrantTitleMap, EveryAllocationFailureGivesWhatStartGivesAndLeavesNothing) {
    const TempFile everyKind = videoManagerWithEveryTableKind().write();
    const TempFile titleSet = titleSetWithEveryTable(3000).write();
    const StartOnFile starter;
    for (const TempFile* file : {&everyKind, &titleSet}) {
        const Bytes bytes = readFileBytes(file->path());
        struct Run {
            EntryRead entry;
            Started started;
        };
        sweepFaults(
            std::string(file->path()) + ", failing allocation",
            [&](int failAt) {
                return Run{readEntry(bytes, 0, SourceFault::kNone, 0, failAt),
                           starter.run(file->path(), 0, IoFault::kFail, failAt)};
            },
            [](const Run& run) { return run.entry.allocationFailed; },
            [](int, const Run& run) {
                EXPECT_EQ(run.entry.allocationFailed, run.started.allocationFailed);
                EXPECT_EQ(run.entry.stillAllocated, 0);
                EXPECT_EQ(run.started.stillAllocated, 0);
                expectSameAsStart(run.entry, run.started);
                if (run.entry.allocationFailed) {
                    EXPECT_NE(run.entry.lines, "");
                }
            },
            64);
        ASSERT_FALSE(HasFatalFailure());
    }
}

TEST(ReentrantTitleMap, WritesNoMoreRowsThanTheCallerHolds) {
    const Bytes bytes = readFileBytes(StartOnFile::videoManagerOf(kFiveTitles).path());
    const IfoMemory memory{bytes.data(), bytes.size()};
    const IfoSink silent{[](void*, const IfoDiagnostic&) { ADD_FAILURE() << "a line from a sound file"; }, nullptr};
    const struct {
        std::size_t capacity;
        std::size_t count;
    } cases[] = {{0, 0}, {3, 3}, {5, 5}, {6, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE("capacity " + std::to_string(c.capacity));
        std::vector<TitleMapEntry> rows(8, TitleMapEntry{kUnwritten, kUnwritten});
        std::size_t count = 99;
        EXPECT_EQ(ifoReadTitleMap(ifoMemorySource(&memory), 0, c.capacity == 0 ? nullptr : rows.data(), c.capacity,
                                  silent, &count),
                  IfoMapOutcome::kTitleMap);
        EXPECT_EQ(count, c.count);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].vtsNumber, i < c.count ? 1 : kUnwritten) << i;
            EXPECT_EQ(rows[i].vtsTitleNumber, i < c.count ? static_cast<int32_t>(i) + 1 : kUnwritten) << i;
        }
    }
}

// A source that delivers more than it was asked for, or fails its own way,
// is a failed read, never bytes taken on trust.
TEST(ReentrantTitleMap, ASourceThatBreaksItsWordIsAFailedRead) {
    const struct {
        const char* name;
        int result;
    } cases[] = {{"more than asked", static_cast<int>(kSectorBytes) + 1}, {"a failure of its own", -5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int result = c.result;
        const IfoSource source{[](void* context, int64_t, int, void*) { return *static_cast<int*>(context); }, &result};
        CollectedLines lines;
        std::size_t count = 99;
        EXPECT_EQ(ifoReadTitleMap(source, 0, nullptr, 0, IfoSink{collect, &lines}, &count), IfoMapOutcome::kNotAttached);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(diagnosticLines(std::string(lines.text, lines.used)),
                  std::vector<std::string>{"ifo_main.cpp/N: something went wrong when reading file."});
    }
}

// Two sources read at once, each many times, give what each gives alone:
// rows and lines alike (the labelled line's words come from each thread's
// own error number).
TEST(ReentrantTitleMap, TwoSourcesReadAtOnceInTwoThreadsGiveIndependentResults) {
    const Bytes sample = readFileBytes((fs::path(TITLEMAP_SAMPLE_DIR) / "VIDEO_TS" / "VIDEO_TS.IFO").string());
    const Bytes everyKind = readFileBytes(videoManagerWithEveryTableKind().write().path());
    IfoImage beyond = IfoImage::videoManager();
    beyond.headerWord(0xC4, 40);
    const Bytes beyondTheEnd = readFileBytes(beyond.write().path());

    const std::vector<const Bytes*> inputs = {&sample, &everyKind, &beyondTheEnd};
    std::vector<EntryRead> alone;
    for (const Bytes* input : inputs) alone.push_back(readEntry(*input, 0, SourceFault::kNone, 0, -1));
    ASSERT_EQ(alone[0].rows.size(), 5u);
    ASSERT_EQ(alone[1].rows.size(), 171u);
    ASSERT_EQ(alone[2].lines, "ifoReadLB: " + std::string(std::strerror(0)) + "\n");

    constexpr int kRounds = 200;
    int differences[2] = {0, 0};
    auto reader = [&](int thread) {
        for (int round = 0; round < kRounds; ++round) {
            const std::size_t input = static_cast<std::size_t>((round + thread) % 3);
            const EntryRead read = readEntry(*inputs[input], 0, SourceFault::kNone, 0, -1);
            if (read.outcome != alone[input].outcome || read.rows != alone[input].rows ||
                read.lines != alone[input].lines || !read.restUnwritten) {
                ++differences[thread];
            }
        }
    };
    std::thread first(reader, 0);
    std::thread second(reader, 1);
    first.join();
    second.join();
    EXPECT_EQ(differences[0], 0);
    EXPECT_EQ(differences[1], 0);
}

}  // namespace
