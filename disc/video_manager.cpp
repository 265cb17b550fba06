#include "disc/video_manager.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

#include "common/bytes.h"
#include "common/file_start.h"
#include "common/limits.h"

#include "disc/names.h"
#include "disc/system.h"
#include "reader/ifo.h"

namespace {

// Header words that give sectors of the file's parts.
constexpr std::size_t kInformationLastSectorWord = 0x1C;  // the information part's last sector
constexpr std::size_t kFirstSectorWord = 0xC0;
constexpr std::size_t kLastSectorWord = 0xE4;

std::uint64_t wholeBlocks(std::uint64_t bytes) {
    return (bytes + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
}

// The header block is the one read to tell the file (its leading bytes);
// the blocks of the tables that it points to within the window come in one
// more read, and their rest where their lengths run on, so that the
// reader's reads are served from memory. No exception may cross the
// reader, which frees what it holds only on its own returns: memory that
// runs out in a read is a failed read, and said after the reader returns.
//
// Each read hands the reader its cause in errno as it returns (0 where the
// file ended), which the reader's line about a table names: the cause of a
// failed read ahead is kept with it for the reads that it stood for, so
// that the line never names whatever errno held by then.
struct SourceContext {
    const VideoManagerFile* file = nullptr;
    bool outOfMemory = false;
    FileStart<std::string> start;  // the header block, then what the window read gave
    int startCause = 0;            // why the read ahead failed

    // The file's bytes up to `end` that are not held yet, in one read.
    void readStartTo(std::uint64_t end) {
        start.readTo(end, [this](std::uint64_t position, void* buffer, std::size_t count) -> std::int64_t {
            std::size_t got = 0;
            while (got < count) {
                const std::int64_t delivered = file->readAt(position + got, static_cast<char*>(buffer) + got, count - got);
                if (delivered < 0) {
                    startCause = errno;
                    return -1;
                }
                if (delivered == 0) break;
                got += static_cast<std::size_t>(delivered);
            }
            return static_cast<std::int64_t>(got);
        });
    }

    // Reads the blocks of the tables that the header points to within the
    // window, and then their rest as their heads give their lengths.
    void readTables() {
        if (start.held() < kSectorBytes) return;
        const auto* header = reinterpret_cast<const unsigned char*>(start.bytes().data());
        // A table ends where the next part of the file begins: the header's
        // sector words and the information part's last sector bound it.
        const auto nextPartAfter = [&](std::uint64_t sector) {
            std::uint64_t next = bytes::be32(header + kInformationLastSectorWord) + std::uint64_t{1};
            if (next <= sector) next = UINT64_MAX;
            for (std::size_t word = kFirstSectorWord; word <= kLastSectorWord; word += 4) {
                const std::uint64_t other = bytes::be32(header + word);
                if (other > sector) next = std::min(next, other);
            }
            return next;
        };
        std::uint64_t firstBlocks = 0;
        for (const IfoSlotSource& slot : kVideoManagerSlots) {
            const std::uint64_t sector = bytes::be32(header + slot.headerWord);
            if (sector == 0 || (sector + 1) * kSectorBytes > kReadAheadWindow) continue;
            std::uint64_t end = (sector + 1) * kSectorBytes;
            const std::uint64_t next = nextPartAfter(sector);
            if (next != UINT64_MAX && next * kSectorBytes <= kReadAheadWindow) end = std::max(end, next * kSectorBytes);
            firstBlocks = std::max(firstBlocks, end);
        }
        readStartTo(firstBlocks);
        std::uint64_t tablesEnd = firstBlocks;
        for (const IfoSlotSource& slot : kVideoManagerSlots) {
            const auto* held = reinterpret_cast<const unsigned char*>(start.bytes().data());
            const std::uint64_t at = std::uint64_t{bytes::be32(held + slot.headerWord)} * kSectorBytes;
            const std::uint64_t field = at + static_cast<std::uint64_t>(lengthFieldOffset(slot.slot));
            if (at == 0 || field + 4 > start.held()) continue;
            const std::uint64_t end = wholeBlocks(at + std::uint64_t{bytes::be32(held + field)} + 1);
            if (end <= kReadAheadWindow) tablesEnd = std::max(tablesEnd, end);
        }
        readStartTo(tablesEnd);
    }
};

int readWithCause(SourceContext& source, int64_t position, int count, void* buffer, int& cause) {
    cause = 0;
    if (position < 0 || count < 0) {
        cause = EINVAL;
        return kIfoReadFailed;
    }
    try {
        const auto at = static_cast<std::uint64_t>(position);
        const auto wanted = static_cast<std::size_t>(count);
        if (at == 0 && source.start.held() == 0) source.readStartTo(kSectorBytes);
        const std::uint64_t held = source.start.held();
        const std::int64_t served = source.start.serve(at, buffer, wanted);
        if (served >= 0) {
            // The reader's first read beyond the header block is where the tables are read.
            const bool whole = !source.start.failed() && !source.start.endsInside();
            if (at == 0 && whole && held == kSectorBytes) source.readTables();
            return static_cast<int>(served);
        }
        if (served == FileStart<std::string>::kFailed) {
            cause = source.startCause;
            return kIfoReadFailed;
        }
        const std::int64_t delivered = source.file->readAt(at, buffer, wanted);
        if (delivered < 0) cause = errno;
        return delivered < 0 ? kIfoReadFailed : static_cast<int>(delivered);
    } catch (const std::bad_alloc&) {
        source.outOfMemory = true;
        cause = ENOMEM;
        return kIfoReadFailed;
    }
}

int readThroughFile(void* context, int64_t position, int count, void* buffer) {
    int cause = 0;
    const int delivered = readWithCause(*static_cast<SourceContext*>(context), position, count, buffer, cause);
    errno = cause;
    return delivered;
}

// The reader's lines, as it would write them on standard error, without
// their newline. Memory that runs out inside the reader's call is said
// after it returns, so that no exception crosses the reader.
struct SinkContext {
    Problems* problems;
    bool outOfMemory = false;
};

void keepLine(void* context, const IfoDiagnostic& diagnostic) {
    auto& sink = *static_cast<SinkContext*>(context);
    char line[1024];
    const int length = ifoFormatDiagnostic(diagnostic, line, sizeof line);
    if (length < 0) return;
    std::string text(line, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    try {
        sink.problems->add(kReaderLine, std::move(text));
    } catch (const std::bad_alloc&) {
        sink.outOfMemory = true;
    }
}

// The first play and the title menu, from what the map's read holds and
// the file's own reads beyond it.
titlesets::Navigation navigationOf(const FileStart<std::string>& held, const VideoManagerFile& file) {
    titlesets::Navigation navigation = titlesets::videoManagerNavigation(
        [&](std::uint64_t position, void* buffer, std::size_t count) -> std::int64_t {
            const std::int64_t served = held.serve(position, buffer, count);
            if (served >= 0 || served == FileStart<std::string>::kFailed) return served;
            return file.readAt ? file.readAt(position, buffer, count) : -1;
        });
    // Else the disc would seem to start nowhere.
    if (navigation.outOfMemory) throw std::bad_alloc();
    return navigation;
}

// `file` with its readAt: as given, or over the file that its path names,
// opened into `opened`; false when that could not be opened.
bool withReadAt(const VideoManagerFile& given, VideoManagerFile& file, std::optional<ImageOrDevice>& opened) {
    file = given;
    if (file.readAt) return true;
    opened.emplace(file.path);
    if (!opened->isOpen()) return false;
    file.readAt = [&opened](std::uint64_t position, void* buffer, std::size_t count) {
        const std::int64_t delivered = opened->readAt(position, buffer, count);
        if (delivered < 0) errno = opened->errorNumber();
        return delivered;
    };
    return true;
}

void unreadableMap(const VideoManagerFile& file, Failure& failure) {
    failure = {kMapUnreadable, "the title map of " + file.shown + " could not be read"};
}

// `leadingBytes`: the file's header block as already read, or less when
// it was not read whole (it is then read again). `navigation`, when given,
// gets the file's first play and title menu. `file` has its readAt.
bool readMapAfter(const VideoManagerFile& file, const std::string& leadingBytes, std::vector<TitleMapEntry>& rows,
                  Failure& failure, Problems& problems, titlesets::Navigation* navigation = nullptr) {
    rows.assign(kMaxTitleMapRows, TitleMapEntry{});
    SourceContext source;
    source.file = &file;
    if (leadingBytes.size() == kSectorBytes) source.start.hold(leadingBytes);
    SinkContext sink{&problems};
    std::size_t count = 0;
    const IfoMapOutcome outcome = ifoReadTitleMap(IfoSource{readThroughFile, &source}, 0, rows.data(), rows.size(),
                                                  IfoSink{keepLine, &sink}, &count);
    if (sink.outOfMemory || source.outOfMemory) throw std::bad_alloc();
    rows.resize(count);
    if (outcome != IfoMapOutcome::kTitleMap) {
        unreadableMap(file, failure);
        return false;
    }
    if (navigation != nullptr) *navigation = navigationOf(source.start, file);
    return true;
}

}  // namespace

bool readMapInPlace(const VideoManagerFile& given, std::vector<TitleMapEntry>& rows, Failure& failure,
                    Problems& problems) {
    VideoManagerFile file;
    std::optional<ImageOrDevice> opened;
    if (!withReadAt(given, file, opened)) {
        unreadableMap(given, failure);
        return false;
    }
    return readMapAfter(file, std::string(), rows, failure, problems);
}

std::optional<DiscResult> readVideoManagerFile(const VideoManagerFile& file, const std::string& leadingBytes,
                                               const MapReader& readMap, Failure& failure, Problems& problems) {
    const std::string identifier = leadingBytes.substr(0, kIdentifierLength);
    const std::string& shown = file.shown;
    if (identifier != kVmgIdentifier) {
        failure.status = kNotAVideoManager;
        const std::string bytes = printableIdentifier(identifier);
        if (identifier == kVtsIdentifier) {
            failure.message = shown + " is a title set's file (its first 12 bytes read \"" + bytes + "\")";
        } else if (identifier.size() < kIdentifierLength) {
            failure.message = shown + " is not a video manager's file: it holds only " +
                              std::to_string(identifier.size()) + " bytes";
        } else {
            failure.message = shown + " is not a video manager's file (its first 12 bytes read \"" + bytes + "\")";
        }
        return std::nullopt;
    }
    // Opened once, for the map and the navigation both, when no readAt is given.
    VideoManagerFile reached;
    std::optional<ImageOrDevice> opened;
    const bool readable = withReadAt(file, reached, opened);
    if (!readable && !readMap) {
        unreadableMap(file, failure);
        return std::nullopt;
    }
    DiscResult disc;
    const bool read = readMap ? readMap(reached, disc.titles, failure, problems)
                              : readMapAfter(reached, leadingBytes, disc.titles, failure, problems, &disc.navigation);
    if (!read) return std::nullopt;
    if (readMap) {
        // A host's reader leaves the file to be read here: its header block
        // as already read, the rest where the file lies.
        FileStart<std::string> held;
        if (leadingBytes.size() == kSectorBytes) held.hold(leadingBytes);
        disc.navigation = navigationOf(held, reached);
    }
    disc.file = shown;
    const titlesets::VideoManagerHeader header = titlesets::videoManagerHeader(
        reinterpret_cast<const std::uint8_t*>(leadingBytes.data()), leadingBytes.size());
    // Else the disc would seem to give no regions.
    if (header.outOfMemory) throw std::bad_alloc();
    disc.regions = header.regions;
    disc.providerId = header.providerId;
    return disc;
}
