#include "titlemap.h"

#include <cstddef>

#include "reader/ifo.h"
#include "common/platform_io.h"

#ifdef _WIN32
#include <windows.h>
#endif

// titlemap.h came first, so its row is the one that common/title_map_entry.h
// (through the reader's header) checks; and its limit is the reader's.
static_assert(TITLEMAP_MAX_TITLES == kMaxTitleMapRows, "the map holds the rows that the reader gives");

namespace {

// Zero-filled at load; they persist between calls, and only a call that
// reads a video manager's title table writes them.
TitleMapEntry titleMap[kMaxTitleMapRows];
int32_t titleCount;

}  // namespace

extern "C" TITLEMAP_API int32_t TITLEMAP_CALL start(const char* path, TitleMapEntry** outMap) {
    // The Windows C runtime does not tolerate a null path.
    if (path == nullptr || outMap == nullptr) return 0;

    const int fd = platformOpenForReading(path);
    if (fd < 0) return 0;

    // The reader writes the rows of a title table it read, and no others.
    std::size_t count = 0;
    const IfoMapOutcome outcome =
        ifoReadTitleMap(ifoDescriptorSource(fd), 0, titleMap, kMaxTitleMapRows, ifoStandardErrorSink(), &count);
    platformClose(fd);

    switch (outcome) {
    case IfoMapOutcome::kTitleMap: titleCount = static_cast<int32_t>(count); break;
    case IfoMapOutcome::kOtherFile: break;  // the map and count of the last video manager stay
    case IfoMapOutcome::kNoTitleTable:
    case IfoMapOutcome::kNotAttached: return 0;
    }
    *outMap = titleMap;
    return titleCount;
}

#ifdef _WIN32
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
