/*
 * Turns one information file into a DiscMap through the library's start function, and words the
 * failures met on the way. The caller reads the file's first bytes and passes them to
 * readInformationFile, which lets the path reach start only when they equal the video manager's
 * identifier. A refusal fills the Failure and returns no map. Messages go to standard error after
 * standard output is flushed, so that the two keep their order on a shared terminal.
 */
#include "disc_map.h"

#include <cstdio>

std::string shownPath(const std::filesystem::path& path) {
    return std::filesystem::path(path).make_preferred().u8string();
}

void printMessage(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "dvdtitles: %s\n", message.c_str());
    std::fflush(stderr);
}

std::string printableIdentifier(const std::string& identifier) {
    std::string shown;
    for (const char c : identifier.substr(0, kIdentifierLength)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            shown += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}

std::optional<DiscMap> readInformationFile(StartFunction start, const std::string& path, const std::string& shown,
                                           const std::string& identifier, Failure& failure) {
    if (identifier != kVideoManagerIdentifier) {
        failure.status = kNotAVideoManager;
        const std::string bytes = printableIdentifier(identifier);
        // The identifier is compared whole, so a file shorter than 12 bytes matches neither
        // constant and falls to the size message.
        if (identifier == kTitleSetIdentifier) {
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
    // Failure is told by the pointer, which stays null unless start sets it, and not by the count.
    if (map == nullptr) {
        failure = {kMapUnreadable, "the title map of " + shown + " could not be read"};
        return std::nullopt;
    }
    DiscMap disc;
    disc.file = shown;
    disc.titles.assign(map, map + count);
    return disc;
}
