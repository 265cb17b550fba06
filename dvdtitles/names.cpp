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

namespace {

// The length of the UTF-8 character that `text` holds at `at`, 0 when the
// bytes there are not one: overlong forms, surrogates and code points past
// U+10FFFF included.
std::size_t characterLength(const std::string& text, std::size_t at) {
    const auto byteAt = [&](std::size_t i) -> unsigned char {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    };
    const unsigned char lead = byteAt(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte, which rules out what the lead allows wrongly
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (byteAt(at + 1) < low || byteAt(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byteAt(at + i) < 0x80 || byteAt(at + i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string escapeControls(const std::string& text) {
    constexpr unsigned char kC1Lead = 0xC2;  // UTF-8's first byte of U+0080 to U+00BF
    std::string shown;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = characterLength(text, i);
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            appendEscaped(shown, byte);
            ++i;
            continue;
        }
        if (byte == kC1Lead && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            appendEscaped(shown, byte);
            appendEscaped(shown, static_cast<unsigned char>(text[i + 1]));
        } else {
            shown.append(text, i, length);
        }
        i += length;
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
