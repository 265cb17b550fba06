/*
 * Converts names between UTF-8 strings and paths, and turns paths and raw bytes into text fit for
 * messages. How shownPath writes a Windows path depends on a per-thread stack of ShownAs objects,
 * linked through outer_, of which it consults the innermost alone. The escaping half works on
 * bytes: characterLength decides what is valid UTF-8, escapeControls walks a string by those
 * lengths, and hexEscape writes whatever may not pass as it stands.
 */
#include "names.h"

#include <cstdio>

#include "common/identifiers.h"

std::filesystem::path pathOf(const std::string& name) { return std::filesystem::u8path(name); }

std::string nameOf(const std::filesystem::path& path) { return path.u8string(); }

namespace {

// Each thread reads its own PATHs, and shows their names its own way.
thread_local const ShownAs* innermostShownAs = nullptr;

}  // namespace

ShownAs::ShownAs(const std::filesystem::path& system, const std::filesystem::path& shown)
    : outer_(innermostShownAs), system_(system), shown_(shown) {
    // The object's own address is published here, so it must stay where it is until its destructor
    // runs.
    innermostShownAs = this;
}

// Restores the enclosing mapping, which is right only if objects on a thread end in the reverse
// order of their creation, as locals in nested scopes do.
ShownAs::~ShownAs() { innermostShownAs = outer_; }

std::string shownPath(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& name = path.native();
    if (const ShownAs* shown = innermostShownAs) {
        const std::wstring& root = shown->system_.native();
        // The prefix must end at a separator or at the end of the name: a root C:\disc covers
        // C:\disc\a but not C:\disc2.
        if (name.compare(0, root.size(), root) == 0 && (name.size() == root.size() || name[root.size()] == L'\\')) {
            std::wstring rest = name.substr(root.size());
            std::wstring head = std::filesystem::path(shown->shown_).make_preferred().native();
            if (!rest.empty() && !head.empty() && (head.back() == L'\\' || head.back() == L':')) rest.erase(0, 1);
            return std::filesystem::path(head + rest).u8string();
        }
    }
    // Tested before the shorter prefix, which also matches it: \\?\UNC\server\share becomes
    // \\server\share, where the next line would leave UNC\server\share.
    if (name.compare(0, 8, L"\\\\?\\UNC\\") == 0) return std::filesystem::path(L"\\\\" + name.substr(8)).u8string();
    if (name.compare(0, 4, L"\\\\?\\") == 0) return std::filesystem::path(name.substr(4)).u8string();
#endif
    return std::filesystem::path(path).make_preferred().u8string();
}

std::string shownEntry(const std::string& folder, const std::string& name) {
#ifdef _WIN32
    // Joined as text: path's operator/ would take "a:b" for a name on drive A:.
    if (folder.empty()) return name;
    const char last = folder.back();
    // A bare drive such as D: gets no separator, since D:a and D:\a name different files.
    return last == '\\' || last == '/' || (folder.size() == 2 && last == ':') ? folder + name : folder + "\\" + name;
#else
    return nameOf(pathOf(folder) / pathOf(name));
#endif
}

std::string hexEscape(unsigned char byte) {
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    return escaped;
}

std::size_t characterLength(const unsigned char* text, std::size_t left) {
    const unsigned char lead = text[0];
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte, which rules out what the lead allows wrongly
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 9F BF would spell U+07FF, which fits in two bytes, so the second byte starts at A0
        // here.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length is compared first, so that no byte past `left` is read.
    if (left < length || text[1] < low || text[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (text[i] < 0x80 || text[i] > 0xBF) return 0;
    }
    return length;
}

std::size_t characterLength(const std::string& text, std::size_t at) {
    // Keeps the other overload's need for at least one byte, and `text.size() - at` from wrapping
    // round.
    if (at >= text.size()) return 0;
    return characterLength(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at);
}

namespace {

// Whether the character of `length` bytes at `at` is one that escapeControls
// writes as its bytes: a C1 control, or a bidirectional control.
bool escapedCharacter(const std::string& text, std::size_t at, std::size_t length) {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    // The caller has already validated the character, so the second byte is at least 0x80 and only
    // the upper bound needs a test.
    if (length == 2) return byteAt(0) == 0xC2 && byteAt(1) <= 0x9F;
    if (length != 3 || byteAt(0) != 0xE2) return false;
    const unsigned char second = byteAt(1), third = byteAt(2);
    if (second == 0x80) return third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE);
    return second == 0x81 && third >= 0xA6 && third <= 0xA9;
}

}  // namespace

std::string escapeControls(const std::string& text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = characterLength(text, i);
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            shown += hexEscape(byte);
            // Only one byte is passed over, so decoding resumes at the very next: E2 80 41 gives
            // \xE2\x80A, with the letter kept.
            ++i;
            continue;
        }
        if (escapedCharacter(text, i, length)) {
            for (std::size_t k = 0; k < length; ++k) shown += hexEscape(static_cast<unsigned char>(text[i + k]));
        } else {
            shown.append(text, i, length);
        }
        i += length;
    }
    return shown;
}

std::string printableIdentifier(const std::string& identifier) {
    std::string shown;
    // Goes byte by byte, without decoding UTF-8: a two-byte C3 A9 comes out as \xC3\xA9. A
    // backslash becomes \x5C, so one in the result always begins an escape.
    for (const char c : identifier.substr(0, kIdentifierLength)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            shown += c;
        } else {
            shown += hexEscape(byte);
        }
    }
    return shown;
}
