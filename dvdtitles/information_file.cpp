#include "information_file.h"

#include "names.h"

std::optional<DiscResult> readInformationFile(StartFunction start, const std::string& path, const std::string& shown,
                                              const std::string& leadingBytes, Failure& failure) {
    const std::string identifier = leadingBytes.substr(0, kIdentifierLength);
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
    TitleMapEntry* map = nullptr;
    const int32_t count = start(path.c_str(), &map);
    if (map == nullptr) {
        failure = {kMapUnreadable, "the title map of " + shown + " could not be read"};
        return std::nullopt;
    }
    DiscResult disc;
    disc.file = shown;
    disc.titles.assign(map, map + count);
    const titlesets::VideoManagerHeader header = titlesets::videoManagerHeader(
        reinterpret_cast<const std::uint8_t*>(leadingBytes.data()), leadingBytes.size());
    disc.regions = header.regions;
    disc.providerId = header.providerId;
    return disc;
}
