#include "information_file.h"

#include <cstdio>

std::string shownPath(const std::filesystem::path& path) {
    return std::filesystem::path(path).make_preferred().u8string();
}

namespace {

void appendEscaped(std::string& shown, unsigned char byte) {
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    shown += escaped;
}

}  // namespace

std::string escapeControls(const std::string& text) {
    constexpr unsigned char kC1Lead = 0xC2;  // UTF-8's first byte of U+0080 to U+00BF
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte < 0x20 || byte == 0x7F) {
            appendEscaped(shown, byte);
        } else if (byte == kC1Lead && next >= 0x80 && next <= 0x9F) {
            appendEscaped(shown, byte);
            appendEscaped(shown, next);
            ++i;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

void printMessage(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "dvdtitles: %s\n", escapeControls(message).c_str());
    std::fflush(stderr);
}

std::string printableIdentifier(const std::string& identifier) {
    std::string shown;
    for (const char c : identifier.substr(0, kIdentifierLength)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            shown += c;
        } else {
            appendEscaped(shown, byte);
        }
    }
    return shown;
}

std::optional<DiscMap> readInformationFile(StartFunction start, const std::string& path, const std::string& shown,
                                           const std::string& identifier, Failure& failure) {
    if (identifier != kVideoManagerIdentifier) {
        failure.status = kNotAVideoManager;
        const std::string bytes = printableIdentifier(identifier);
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
    if (map == nullptr) {
        failure = {kMapUnreadable, "the title map of " + shown + " could not be read"};
        return std::nullopt;
    }
    DiscMap disc;
    disc.file = shown;
    disc.titles.assign(map, map + count);
    return disc;
}
