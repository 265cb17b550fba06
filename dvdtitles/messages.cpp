/*
 * Writes text to standard error for a person to read, after clearing the progress display and
 * flushing standard output so that the two streams stay in order. printMessage passes its text
 * through escapeControls, while printReaderLine writes its line unchanged.
 */
#include "messages.h"

#include <cstdio>

#include "disc/names.h"
#include "standard_error.h"

std::string escapeControls(const std::string& text) {
    constexpr unsigned char kC1Lead = 0xC2;  // UTF-8's first byte of U+0080 to U+00BF
    std::string shown;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = characterLength(text, i);
        // A byte that begins no valid character moves the scan on by one only, so that a good
        // character right after it is still recognised.
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            shown += hexEscape(byte);
            ++i;
            continue;
        }
        // Reading text[i + 1] stays in range because a nonzero length for a character led by 0xC2
        // means two bytes.
        if (byte == kC1Lead && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            shown += hexEscape(byte);
            shown += hexEscape(static_cast<unsigned char>(text[i + 1]));
        } else {
            shown.append(text, i, length);
        }
        i += length;
    }
    return shown;
}

void printMessage(const std::string& message) {
    clearProgress();
    std::fflush(stdout);
    std::fprintf(stderr, "dvdtitles: %s\n", escapeControls(message).c_str());
    std::fflush(stderr);
}

void printReaderLine(const std::string& line) {
    clearProgress();
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}
