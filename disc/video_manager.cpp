#include "disc/video_manager.h"

#include <new>

#include "disc/names.h"
#include "disc/system.h"
#include "reader/ifo.h"

namespace {

// No exception may cross the reader, which frees what it holds only on
// its own returns: memory that runs out in a read is a failed read, and
// said after the reader returns.
struct SourceContext {
    const VideoManagerFile* file;
    bool outOfMemory = false;
};

int readThroughFile(void* context, int64_t position, int count, void* buffer) {
    auto& source = *static_cast<SourceContext*>(context);
    if (position < 0 || count < 0) return kIfoReadFailed;
    try {
        const std::int64_t delivered =
            source.file->readAt(static_cast<std::uint64_t>(position), buffer, static_cast<std::size_t>(count));
        return delivered < 0 ? kIfoReadFailed : static_cast<int>(delivered);
    } catch (const std::bad_alloc&) {
        source.outOfMemory = true;
        return kIfoReadFailed;
    }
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

}  // namespace

bool readMapInPlace(const VideoManagerFile& given, std::vector<TitleMapEntry>& rows, Failure& failure,
                    Problems& problems) {
    VideoManagerFile file = given;
    std::optional<ImageOrDevice> opened;
    if (!file.readAt) {
        opened.emplace(file.path);
        if (!opened->isOpen()) {
            failure = {kMapUnreadable, "the title map of " + file.shown + " could not be read"};
            return false;
        }
        file.readAt = [&opened](std::uint64_t position, void* buffer, std::size_t count) {
            return opened->readAt(position, buffer, count);
        };
    }
    rows.assign(kMaxTitleMapRows, TitleMapEntry{});
    SourceContext source{&file};
    SinkContext sink{&problems};
    std::size_t count = 0;
    const IfoMapOutcome outcome = ifoReadTitleMap(IfoSource{readThroughFile, &source}, 0, rows.data(), rows.size(),
                                                  IfoSink{keepLine, &sink}, &count);
    if (sink.outOfMemory || source.outOfMemory) throw std::bad_alloc();
    rows.resize(count);
    if (outcome != IfoMapOutcome::kTitleMap) {
        failure = {kMapUnreadable, "the title map of " + file.shown + " could not be read"};
        return false;
    }
    return true;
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
    DiscResult disc;
    const bool read = readMap ? readMap(file, disc.titles, failure, problems)
                              : readMapInPlace(file, disc.titles, failure, problems);
    if (!read) return std::nullopt;
    disc.file = shown;
    const titlesets::VideoManagerHeader header = titlesets::videoManagerHeader(
        reinterpret_cast<const std::uint8_t*>(leadingBytes.data()), leadingBytes.size());
    disc.regions = header.regions;
    disc.providerId = header.providerId;
    return disc;
}
