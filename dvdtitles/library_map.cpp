#include "library_map.h"

#include <algorithm>
#include <vector>

#include "platform.h"

namespace {

constexpr std::size_t kCopyPiece = 64 * 1024;

// Every byte of `file`, or none: a copy cut short would read as zeros where
// its bytes are missing, and give a wrong map. A read that fails is the
// core's to say, which watches the file's reads.
bool copyInto(const VideoManagerFile& file, PrivateFile& copy, Failure& failure) {
    std::vector<unsigned char> buffer(kCopyPiece);
    for (std::uint64_t done = 0; done < file.length;) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyPiece, file.length - done));
        const std::int64_t delivered = file.readAt(done, buffer.data(), piece);
        if (delivered <= 0) {
            failure = {kMapUnreadable, "cannot copy " + file.shown + ": it could not be read whole"};
            return false;
        }
        if (!copy.write(buffer.data(), static_cast<std::size_t>(delivered))) {
            failure = {kMapUnreadable, "cannot copy " + file.shown + ": " + copy.error()};
            return false;
        }
        done += static_cast<std::uint64_t>(delivered);
    }
    return true;
}

bool readThroughStart(StartFunction start, const std::string& path, const std::string& shown,
                      std::vector<TitleMapEntry>& rows, Failure& failure) {
    TitleMapEntry* map = nullptr;
    const int32_t count = start(path.c_str(), &map);
    if (count < 0 || count > TITLEMAP_MAX_TITLES || (count > 0 && map == nullptr)) {
        failure = {kMapUnreadable, loadedLibrary() + " broke its contract for " + shown + ": its start gave " +
                                       std::to_string(count) + " titles" +
                                       (count < 0 || count > TITLEMAP_MAX_TITLES
                                            ? ", where 0 to " + std::to_string(TITLEMAP_MAX_TITLES) + " are allowed"
                                            : " and no map"),
                   true};
        return false;
    }
    if (map == nullptr) {
        failure = {kMapUnreadable, "the title map of " + shown + " could not be read"};
        return false;
    }
    // The library's map is shared by every call: copied at once.
    rows.assign(map, map + count);
    return true;
}

}  // namespace

MapReader libraryMapReader(StartFunction start) {
    return [start](const VideoManagerFile& file, std::vector<TitleMapEntry>& rows, Failure& failure, Problems&) {
        if (!file.path.empty()) return readThroughStart(start, file.path, file.shown, rows, failure);
        PrivateFile copy;
        if (!copy.isOpen()) {
            // This machine's temporary folder, not the disc: its backup copy would fare no better.
            failure = {kNoSuchPath, "cannot copy " + file.shown + ": " + copy.error(), true};
            return false;
        }
        return copyInto(file, copy, failure) && readThroughStart(start, copy.path(), file.shown, rows, failure);
    };
}
