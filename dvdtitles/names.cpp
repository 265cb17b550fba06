#include "names.h"

#include <cstdio>

#include "information_file.h"
#include "standard_error.h"

std::filesystem::path pathOf(const std::string& name) { return std::filesystem::u8path(name); }

std::string nameOf(const std::filesystem::path& path) { return path.u8string(); }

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

void printMessage(const std::string& message) {
    clearProgress();
    std::fflush(stdout);
    std::fprintf(stderr, "dvdtitles: %s\n", escapeControls(message).c_str());
    std::fflush(stderr);
}
