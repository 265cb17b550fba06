/*
 * Converts names between UTF-8 strings and paths, and turns both into text for the user. shownPath
 * depends on shared state: the innermost living ShownAs decides how a Windows path is rewritten,
 * so one must be constructed before the paths under it are shown. The escaping functions build on
 * appendEscaped, and printMessage runs its whole text through escapeControls before it reaches
 * standard error.
 */
#include "names.h"

#include <cstdio>

#include "information_file.h"
#include "standard_error.h"

std::filesystem::path pathOf(const std::string& name) { return std::filesystem::u8path(name); }

std::string nameOf(const std::filesystem::path& path) { return path.u8string(); }

namespace {

// Top of a stack linked through outer_. It is a plain global without a lock, and objects must be
// destroyed in the reverse of the order they were made, as local variables are, or it would point
// at a dead one.
const ShownAs* innermostShownAs = nullptr;

}  // namespace

ShownAs::ShownAs(const std::filesystem::path& system, const std::filesystem::path& shown)
    : outer_(innermostShownAs), system_(system), shown_(shown) {
    innermostShownAs = this;
}

ShownAs::~ShownAs() { innermostShownAs = outer_; }

std::string shownPath(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& name = path.native();
    if (const ShownAs* shown = innermostShownAs) {
        const std::wstring& root = shown->system_.native();
        // The root has to end at a separator or at the end of the name: a root ending in \disc
        // must not claim a folder \disc2 beside it.
        if (name.compare(0, root.size(), root) == 0 && (name.size() == root.size() || name[root.size()] == L'\\')) {
            std::wstring rest = name.substr(root.size());
            std::wstring head = std::filesystem::path(shown->shown_).make_preferred().native();
            if (!rest.empty() && !head.empty() && (head.back() == L'\\' || head.back() == L':')) rest.erase(0, 1);
            return std::filesystem::path(head + rest).u8string();
        }
    }
    // Tested before the shorter prefix, which these names begin with too: \\?\UNC\server\share
    // becomes \\server\share.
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
    return last == '\\' || last == '/' || (folder.size() == 2 && last == ':') ? folder + name : folder + "\\" + name;
#else
    return nameOf(pathOf(folder) / pathOf(name));
#endif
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
        // At the end of the text next is 0, which fails the range test below, so a final 0xC2 is
        // never paired with a byte past the end.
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
        // Escaping the backslash itself keeps the result unambiguous: a \x in it always begins an
        // escape.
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
