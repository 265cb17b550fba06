// dvdtitles' messages on standard error, and the escapes that keep what a
// disc names from acting on the terminal.
#ifndef TITLEMAP_DVDTITLES_MESSAGES_H
#define TITLEMAP_DVDTITLES_MESSAGES_H

#include <string>

// `text` as it may reach a terminal or a CSV file: each byte of a control
// character (U+0000 to U+001F, DEL, and U+0080 to U+009F written in UTF-8)
// and each byte that is not part of valid UTF-8 (a lone 0x9B, a terminal's
// one-byte CSI, included) as \xHH, so that a name cannot move the cursor,
// end a line or send the terminal a command, and what is written is UTF-8.
// Everything else is left as it is, backslashes too: they separate
// Windows' folders and begin the escapes that messages already hold.
std::string escapeControls(const std::string& text);

// Prints "dvdtitles: MESSAGE" on standard error, after what standard
// output holds, so that the two keep their order when they share a place;
// control characters escaped.
void printMessage(const std::string& message);

// Prints a line of the information-file reader's own as the library writes
// it on standard error, after what standard output holds.
void printReaderLine(const std::string& line);

#endif
