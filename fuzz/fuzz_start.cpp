// Fuzzes start as a host calls it: the input as an information file, then a
// title set's file, then the input again. Besides crashes, leaks and bad
// accesses, it stops on any break of start's contract: a map pointer that
// is set and not the map, a count beyond the map, a kept map that changed,
// a second read of the same file that differs, a descriptor left open.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_io.h"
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

    const Outcome first = callStart(input);
    if (first.map == &untouched) {
        require(first.result == 0, "a failure that returned a count");
    } else {
        if (mapAddress == nullptr) mapAddress = first.map;
        require(first.map == mapAddress, "the pointer set to something but the map");
        require(first.result >= 0 && first.result <= TITLEMAP_MAX_TITLES, "a count beyond the map");
        const bool videoManager = size >= 12 && std::memcmp(data, "DVDVIDEO-VMG", 12) == 0;
        if (videoManager) lastCount = first.result;
        require(first.result == lastCount, "another file's count was not the kept one");
    }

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
