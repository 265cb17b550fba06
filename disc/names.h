// Names as a PATH gives them and as messages show them.
#ifndef TITLEMAP_DISC_NAMES_H
#define TITLEMAP_DISC_NAMES_H

#include <cstddef>
#include <filesystem>
#include <string>

// Names are UTF-8 inside the program, on every platform: on Windows they
// come from and go to the wide API, so no ANSI code page is ever involved;
// elsewhere they are the bytes that the system gave.
std::filesystem::path pathOf(const std::string& name);
std::string nameOf(const std::filesystem::path& path);

// A file's name as the platform writes it, as the user would type it, in UTF-8.
// On Windows a name under the system's form of a PATH being read (see
// ShownAs) is shown under the PATH as given; any other loses its \\?\.
std::string shownPath(const std::filesystem::path& path);

// While one lives on this thread, shownPath shows the names under `system` (a PATH's
// systemPath) under `shown` (the PATH as the user gave it). Elsewhere than
// on Windows the two are one and this does nothing.
class ShownAs {
public:
    ShownAs(const std::filesystem::path& system, const std::filesystem::path& shown);
    ~ShownAs();
    ShownAs(const ShownAs&) = delete;
    ShownAs& operator=(const ShownAs&) = delete;

private:
    const ShownAs* outer_;
    std::filesystem::path system_;
    std::filesystem::path shown_;
    friend std::string shownPath(const std::filesystem::path& path);
};

// The entry `name` of the folder shown as `folder`, as shown.
std::string shownEntry(const std::string& folder, const std::string& name);

// The length of the UTF-8 character that `text` holds at `at`, 0 when the
// bytes there are not one: overlong forms, surrogates, code points past
// U+10FFFF and a sequence cut short included.
std::size_t characterLength(const std::string& text, std::size_t at);
// The same for the `left` bytes at `text` (at least one).
std::size_t characterLength(const unsigned char* text, std::size_t left);

// `byte` as \xHH, the form in which messages show what they cannot print.
std::string hexEscape(unsigned char byte);

// `text` as it may reach a terminal or a CSV file: each byte of a control
// character (U+0000 to U+001F, DEL, and U+0080 to U+009F written in UTF-8),
// of a bidirectional control (U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069, which would turn the rest of a line around, a file's extension
// included) and each byte that is not part of valid UTF-8 (a lone 0x9B, a
// terminal's one-byte CSI, included) as \xHH, so that a name cannot move
// the cursor, end a line, reorder what follows it or send the terminal a
// command, and what is written is UTF-8. Everything else is left as it is,
// backslashes too: they separate Windows' folders and begin the escapes
// that messages already hold.
std::string escapeControls(const std::string& text);

// The first bytes of a file, up to 12, printable in a message: quotes,
// backslashes and every byte outside printable ASCII as \xHH.
std::string printableIdentifier(const std::string& identifier);

#endif
