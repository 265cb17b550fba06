// Fuzzes start as a host calls it: the input as an information file, then a
// title set's file, then the input again. Besides crashes, leaks and bad
// accesses, it stops on any break of start's contract: a map pointer that
// is set and not the map, a count beyond the map, a kept map that changed,
// a second read of the same file that differs, a descriptor left open, and
// a video manager's map that came from a title table the input does not
// hold whole, or none from one it does. The reader's reentrant entry reads
// the same bytes from memory and through the file's descriptor: both must
// give start's outcome and rows, and the same lines to their sinks.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_io.h"
#include "common/identifiers.h"
#include "reader/ifo.h"
#include "common/platform_io.h"
#include "titlemap.h"

namespace {

TitleMapEntry untouched;  // a pointer start must never write

const uint8_t kTitleSetHeader[16] = {'D', 'V', 'D', 'V', 'I', 'D', 'E', 'O', '-', 'V', 'T', 'S'};

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

struct Outcome {
    int32_t result;
    TitleMapEntry* map;
    std::vector<TitleMapEntry> rows;  // the whole map, when set
};

Outcome callStart(const std::string& path) {
    Outcome outcome{0, &untouched, {}};
    outcome.result = start(path.c_str(), &outcome.map);
    if (outcome.map != &untouched) outcome.rows.assign(outcome.map, outcome.map + TITLEMAP_MAX_TITLES);
    return outcome;
}

bool sameRows(const std::vector<TitleMapEntry>& a, const std::vector<TitleMapEntry>& b, int32_t count) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        if (a[i].vtsNumber != b[i].vtsNumber || a[i].vtsTitleNumber != b[i].vtsTitleNumber) return false;
    }
    return true;
}

// The big-endian word at `at`, the bytes past the input read as zero, as
// the reader's cleared header block reads them.
uint32_t wordAt(const uint8_t* data, std::size_t size, uint64_t at) {
    uint32_t word = 0;
    for (uint64_t i = at; i < at + 4; ++i) word = (word << 8) | (i < size ? data[i] : 0u);
    return word;
}

// Whether the input holds its title table whole: the length field, and
// every byte that the length counts, or the whole block for a length with
// its top bit set.
bool holdsTitleTableWhole(const uint8_t* data, std::size_t size) {
    constexpr uint64_t kTitleTableWord = 0xC4, kLengthField = 4;
    const uint64_t position = uint64_t{wordAt(data, size, kTitleTableWord)} * kSectorBytes;
    if (position == 0 || position + kLengthField + 4 > size) return false;
    const auto length = static_cast<int32_t>(wordAt(data, size, position + kLengthField));
    const uint64_t needs = length < 0 ? kSectorBytes : std::max<uint64_t>(kLengthField + 4, static_cast<uint64_t>(length));
    return position + needs <= size;
}

// What the reentrant entry gave, in fixed storage.
struct EntryOutcome {
    IfoMapOutcome outcome;
    std::size_t count;
    TitleMapEntry rows[TITLEMAP_MAX_TITLES];
    char lines[8192];
    std::size_t used;
};

void collect(void* context, const IfoDiagnostic& diagnostic) {
    auto* entry = static_cast<EntryOutcome*>(context);
    const int length = ifoFormatDiagnostic(diagnostic, entry->lines + entry->used, sizeof entry->lines - entry->used);
    require(length > 0 && entry->used + static_cast<std::size_t>(length) < sizeof entry->lines, "a line that cannot be written");
    entry->used += static_cast<std::size_t>(length);
}

void readEntry(const IfoSource& source, EntryOutcome& entry) {
    entry.used = 0;
    errno = 0;  // the words of a line after a read that met the end are errno's
    entry.outcome = ifoReadTitleMap(source, 0, entry.rows, TITLEMAP_MAX_TITLES, IfoSink{collect, &entry}, &entry.count);
}

// The entry's outcome as start gives it: rows where start gives the map of
// this file, the kept count for another file, nothing for a failure.
void requireAsStart(const EntryOutcome& entry, const Outcome& started, bool videoManager, int32_t keptCount) {
    switch (entry.outcome) {
    case IfoMapOutcome::kTitleMap:
        require(videoManager && started.map != &untouched, "the entry read a map that start did not");
        require(static_cast<int32_t>(entry.count) == started.result, "the entry's count is not start's");
        for (std::size_t i = 0; i < entry.count; ++i) {
            require(entry.rows[i].vtsNumber == started.rows[i].vtsNumber &&
                        entry.rows[i].vtsTitleNumber == started.rows[i].vtsTitleNumber,
                    "the entry's rows are not start's");
        }
        break;
    case IfoMapOutcome::kOtherFile:
        require(!videoManager && entry.count == 0, "another file from a video manager, or with rows");
        require(started.map != &untouched && started.result == keptCount, "start did not keep its map for another file");
        break;
    case IfoMapOutcome::kNoTitleTable:
    case IfoMapOutcome::kNotAttached:
        require(entry.count == 0 && started.map == &untouched && started.result == 0, "the entry failed where start did not");
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::string input = fuzzFilePath("input.ifo");
    static const std::string titleSet = [] {
        const std::string path = fuzzFilePath("title-set.ifo");
        std::vector<uint8_t> header(2048, 0);
        std::memcpy(header.data(), kTitleSetHeader, sizeof kTitleSetHeader);
        writeFuzzFile(path, header.data(), header.size());
        return path;
    }();
    static TitleMapEntry* mapAddress = nullptr;
    static int32_t lastCount = 0;  // the count of the last video manager read

    writeFuzzFile(input, data, size);
    const int freeBefore = lowestFreeDescriptor(titleSet);

    const int32_t keptBefore = lastCount;
    const Outcome first = callStart(input);
    if (first.map == &untouched) {
        require(first.result == 0, "a failure that returned a count");
    } else {
        if (mapAddress == nullptr) mapAddress = first.map;
        require(first.map == mapAddress, "the pointer set to something but the map");
        require(first.result >= 0 && first.result <= TITLEMAP_MAX_TITLES, "a count beyond the map");
        const bool videoManager = size >= kIdentifierLength && std::memcmp(data, kVmgIdentifier, kIdentifierLength) == 0;
        if (videoManager) lastCount = first.result;
        require(first.result == lastCount, "another file's count was not the kept one");
    }
    if (size >= kIdentifierLength && std::memcmp(data, kVmgIdentifier, kIdentifierLength) == 0) {
        require((first.map != &untouched) == holdsTitleTableWhole(data, size),
                "a video manager's map from a table held in part, or none from one held whole");
    }

    // The entry from memory and through the file give start's outcome, and
    // the same lines.
    static EntryOutcome fromMemory, throughFile;
    const IfoMemory memory{data, size};
    readEntry(ifoMemorySource(&memory), fromMemory);
    const int fd = platformOpenForReading(input.c_str());
    require(fd >= 0, "the input cannot be opened");
    readEntry(ifoDescriptorSource(fd), throughFile);
    platformClose(fd);
    const bool isVideoManager = size >= kIdentifierLength && std::memcmp(data, kVmgIdentifier, kIdentifierLength) == 0;
    requireAsStart(fromMemory, first, isVideoManager, keptBefore);
    requireAsStart(throughFile, first, isVideoManager, keptBefore);
    require(fromMemory.used == throughFile.used && std::memcmp(fromMemory.lines, throughFile.lines, fromMemory.used) == 0,
            "memory and the file gave different lines");

    const Outcome between = callStart(titleSet);
    require(between.map == mapAddress || mapAddress == nullptr, "a title set did not set the pointer");
    require(between.result == lastCount, "a title set changed the kept count");
    if (first.map != &untouched) {
        require(sameRows(first.rows, between.rows, lastCount), "a title set changed the kept map");
    }

    const Outcome again = callStart(input);
    require(again.result == first.result && (again.map == &untouched) == (first.map == &untouched),
            "the same file read twice gave two outcomes");
    if (first.map != &untouched) require(sameRows(first.rows, again.rows, first.result), "the same file gave two maps");

    require(lowestFreeDescriptor(titleSet) == freeBefore, "a descriptor was left open");
    return 0;
}
