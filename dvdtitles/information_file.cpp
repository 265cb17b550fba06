/*
 * Turns one information file into a DiscResult: the leading bytes must carry the video manager
 * identifier before the library is given the path. The library's answer is then checked for count
 * and map, its rows copied, and the regions and provider's identifier added from the same leading
 * bytes. A refusal fills the failure and returns nothing.
 */
#include "information_file.h"

#include "library_loader.h"
#include "names.h"

std::optional<DiscResult> readInformationFile(StartFunction start, const std::string& path, const std::string& shown,
                                              const std::string& leadingBytes, Failure& failure) {
    // substr takes what there is, so an empty file gives an empty identifier and is reported as
    // holding 0 bytes.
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
    // A count outside the contract would have the rows copied from memory
    // that the library never gave: refused, whatever the map holds.
    if (count < 0 || count > TITLEMAP_MAX_TITLES || (count > 0 && map == nullptr)) {
        // The closing true sets notTheDisc. A count of 5 without a map ends in "and no map"; a
        // count of -1 names the allowed range.
        failure = {kMapUnreadable, loadedLibrary() + " broke its contract for " + shown + ": its start gave " +
                                       std::to_string(count) + " titles" +
                                       (count < 0 || count > TITLEMAP_MAX_TITLES
                                            ? ", where 0 to " + std::to_string(TITLEMAP_MAX_TITLES) + " are allowed"
                                            : " and no map"),
                   true};
        return std::nullopt;
    }
    // Only a count of 0 gets here with a null map. A count of 0 with a map is a result without
    // titles.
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
