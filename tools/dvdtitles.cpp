// dvdtitles: prints the title map of DVD-Video discs, read through the
// titlemap library that it loads at run time as any host program does.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "titlemap.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifndef TITLEMAP_VERSION
// Used when the build defines no version; --version then prints this word.
#define TITLEMAP_VERSION "unknown"
#endif

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Exit statuses, one for each kind of failure.
enum ExitStatus {
    // printUsage spells these numbers out in its text, so a change here needs the same change
    // there.
    kSuccess = 0,
    kUsage = 2,
    kNoSuchPath = 3,
    kNoVideoManager = 4,
    kNotAVideoManager = 5,
    kMapUnreadable = 6,
    kLibraryUnusable = 7,
};

using StartFunction = int32_t(TITLEMAP_CALL*)(const char*, TitleMapEntry**);

constexpr char kVideoManagerIdentifier[] = "DVDVIDEO-VMG";
constexpr char kTitleSetIdentifier[] = "DVDVIDEO-VTS";
// The length of both identifiers above without their terminating zero. readFile compares exactly
// this many bytes, so the three constants must change together.
constexpr std::size_t kIdentifierLength = 12;

// Names are UTF-8 inside the program, on every platform: on Windows they
// come from and go to the wide API, so no ANSI code page is ever involved;
// elsewhere they are the bytes that the system gave.
fs::path pathOf(const std::string& name) { return fs::u8path(name); }
// This relies on C++17, where u8string returns std::string; from C++20 on it returns
// std::u8string.
std::string nameOf(const fs::path& path) { return path.u8string(); }

// A file's name as the platform writes it, as the user would type it.
std::string shownPath(const fs::path& path) { return nameOf(fs::path(path).make_preferred()); }

// The loader's symbol as a function pointer; ISO C++ has no cast for it.
template <typename Symbol>
StartFunction asStart(Symbol symbol, const fs::path& library, std::string& error) {
    if (symbol == nullptr) {
        error = shownPath(library) + " has no function start";
        return nullptr;
    }
    StartFunction function;
    static_assert(sizeof function == sizeof symbol, "a symbol is a function pointer");
    // The symbol's type differs by platform, void* from dlsym and FARPROC from GetProcAddress,
    // hence the template. Copying the bytes avoids a cast between object and function pointers,
    // and the assertion above ensures that the sizes match.
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

#ifdef _WIN32
constexpr char kLibraryName[] = "titlemap.dll";

// Asks for the program's own path with a growing buffer, since the call does not tell the length
// it needs. From MAX_PATH (260) the size doubles to 520, 1040 and so on up to 33280, where the
// loop gives up. Any failure gives an empty path.
fs::path executableFolder() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) return fs::path();
        // A path that does not fit is cut and the buffer's size is returned, so only a smaller
        // length means a complete path.
        if (length < size) return fs::path(std::wstring(buffer.data(), length)).parent_path();
        if (size >= 32768) return fs::path();
        buffer.resize(2 * buffer.size());
    }
}

// The module is never freed: the returned pointer leads into it and must stay valid for every disc
// that is read.
StartFunction loadStart(const fs::path& library, std::string& error) {
    HMODULE module = LoadLibraryW(library.c_str());
    if (module == nullptr) {
        error = "cannot load " + shownPath(library) + " (Windows error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    return asStart(GetProcAddress(module, "start"), library, error);
}
#else
constexpr char kLibraryName[] = "libtitlemap.so";

fs::path executableFolder() {
    std::error_code failed;
    // The link leads to the running program's file however the program was started, through PATH
    // or a relative name. If it cannot be read, the folder is an empty path.
    const fs::path self = fs::read_symlink("/proc/self/exe", failed);
    return failed ? fs::path() : self.parent_path();
}

StartFunction loadStart(const fs::path& library, std::string& error) {
    // RTLD_NOW resolves every function while loading, so a missing dependency is reported here and
    // does not end the program in the middle of a call. RTLD_LOCAL keeps the library's symbols
    // from serving libraries loaded later.
    void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        error = "cannot load " + std::string(dlerror());
        return nullptr;
    }
    return asStart(dlsym(module, "start"), library, error);
}
#endif

// The library beside the program; an installed tree keeps it in ../lib.
fs::path defaultLibrary() {
    const fs::path folder = executableFolder();
    const fs::path beside = folder / kLibraryName;
    std::error_code failed;
    if (!fs::exists(beside, failed)) {
        // For a program in /opt/tool/bin this is /opt/tool/lib/libtitlemap.so on Linux.
        const fs::path installed = folder.parent_path() / "lib" / kLibraryName;
        if (fs::exists(installed, failed)) return installed;
    }
    // Also returned when neither file exists, so that the loader's error names the place beside
    // the program.
    return beside;
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds only A to Z, whatever the locale; all other bytes must match exactly. That is
        // enough for the names searched here, which are plain ASCII.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The entry of `folder` called `name` in any case, if there is one.
std::optional<fs::path> findEntry(const fs::path& folder, const std::string& name, bool wantFolder) {
    std::error_code failed;
    const fs::path exact = folder / name;
    // The exact spelling comes first: it spares the scan, and it wins where a case-sensitive
    // folder holds several spellings.
    if (wantFolder ? fs::is_directory(exact, failed) : fs::is_regular_file(exact, failed)) return exact;
    // A folder that cannot be opened sets the error code, so the loop never starts and the result
    // is "no entry". The error-code overloads keep an unreadable folder from throwing.
    fs::directory_iterator entries(folder, failed);
    for (; !failed && entries != fs::directory_iterator(); entries.increment(failed)) {
        const fs::path& candidate = entries->path();
        if (!sameNameIgnoringCase(nameOf(candidate.filename()), name)) continue;
        // An entry with the right name but of the wrong kind is passed over and the scan goes on,
        // as another spelling may still fit.
        if (wantFolder ? fs::is_directory(candidate, failed) : fs::is_regular_file(candidate, failed)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Describes one failed step. It means something only when the function that took it returned no
// value; readDisc can leave it filled even though the backup gave a map.
struct Failure {
    int status = kSuccess;
    std::string message;
};

struct DiscMap {
    std::string file;  // the file the map was read from
    // In the disc's order: printTable and jsonObject number a title by its place here, plus one.
    std::vector<TitleMapEntry> titles;
};

// The first 12 bytes of a file, as a message can show them.
std::string describeIdentifier(const fs::path& file, std::string& identifier) {
    // Gives two forms of the same bytes: the raw ones in `identifier`, for comparing, and the
    // returned text, for messages. A file that ends early gives only the bytes it has.
    std::ifstream in(file, std::ios::binary);
    char bytes[kIdentifierLength] = {};
    in.read(bytes, kIdentifierLength);
    const auto got = static_cast<std::size_t>(in.gcount());
    identifier.assign(bytes, got);
    std::string shown;
    for (std::size_t i = 0; i < got; ++i) {
        // Without the unsigned cast, a byte of 0x80 or more could turn negative and print as more
        // than two hex digits. The quote and the backslash are escaped too, because messages put
        // this text between quotes.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            shown += static_cast<char>(byte);
        } else {
            // Room for the backslash, the x, two digits and the terminating zero: byte 0x00
            // becomes \x00.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}

// Reads one information file through the library; the rows are copied at
// once, because the library's map is shared by every call.
std::optional<DiscMap> readFile(StartFunction start, const fs::path& file, Failure& failure) {
    const std::string name = shownPath(file);
    std::string identifier;
    const std::string shown = describeIdentifier(file, identifier);
    // The identifier is checked before the library is called, so that a wrong file gets a message
    // saying what it is instead of a general "could not be read".
    if (identifier != kVideoManagerIdentifier) {
        failure.status = kNotAVideoManager;
        if (identifier == kTitleSetIdentifier) {
            failure.message = name + " is a title set's file (its first 12 bytes read \"" + shown + "\")";
        } else if (identifier.size() < kIdentifierLength) {
            failure.message = name + " is not a video manager's file: it holds only " +
                              std::to_string(identifier.size()) + " bytes";
        } else {
            failure.message = name + " is not a video manager's file (its first 12 bytes read \"" + shown + "\")";
        }
        const auto videoManager = findEntry(file.parent_path(), "VIDEO_TS.IFO", false);
        std::error_code failed;
        // Names the folder's VIDEO_TS.IFO only when it is another file than the one just refused;
        // otherwise the advice would be to give the same file again.
        failure.message += videoManager && !fs::equivalent(*videoManager, file, failed)
                               ? "; give " + shownPath(*videoManager) + " instead"
                               : "; give the disc's VIDEO_TS.IFO instead";
        return std::nullopt;
    }
    TitleMapEntry* map = nullptr;
    // The library gets the UTF-8 name as it stands, not the form with the platform's separators
    // that messages show.
    const int32_t count = start(nameOf(file).c_str(), &map);
    if (map == nullptr) {
        failure = {kMapUnreadable, "the title map of " + name + " could not be read"};
        return std::nullopt;
    }
    return DiscMap{name, std::vector<TitleMapEntry>(map, map + count)};
}

// The video manager's file that PATH names, or the failure to find one.
std::optional<fs::path> videoManagerFile(const std::string& argument, Failure& failure) {
    const fs::path path = pathOf(argument);
    std::error_code failed;
    if (!fs::exists(path, failed)) {
        failure = {kNoSuchPath, "no such file or folder: " + argument};
        return std::nullopt;
    }
    // A file is taken whatever its name; readFile judges it later by its identifier.
    if (!fs::is_directory(path, failed)) return path;
    // The folder itself comes before its VIDEO_TS folder, and within each the IFO before the BUP.
    // A BUP in the folder itself therefore wins over an IFO in the VIDEO_TS folder below. An empty
    // path stands for a missing VIDEO_TS folder and is skipped.
    for (const fs::path& folder : {path, findEntry(path, "VIDEO_TS", true).value_or(fs::path())}) {
        if (folder.empty()) continue;
        if (auto file = findEntry(folder, "VIDEO_TS.IFO", false)) return file;
        if (auto backup = findEntry(folder, "VIDEO_TS.BUP", false)) return backup;
    }
    failure = {kNoVideoManager, argument + " holds no VIDEO_TS.IFO, neither itself nor in a VIDEO_TS folder"};
    return std::nullopt;
}

// The disc's backup copy of its video manager's file. Other files have
// backups too, but none of them holds a map.
std::optional<fs::path> backupOf(const fs::path& file) {
    // A VIDEO_TS.BUP that videoManagerFile chose for want of an IFO has no further backup, so a
    // failed backup is not read twice.
    if (!sameNameIgnoringCase(nameOf(file.filename()), "VIDEO_TS.IFO")) return std::nullopt;
    return findEntry(file.parent_path(), "VIDEO_TS.BUP", false);
}

// Any failure of the main file, be it its identifier or its map, leads to one try with the backup.
// When both fail, the caller gets the main file's status and message.
std::optional<DiscMap> readDisc(StartFunction start, const std::string& argument, Failure& failure) {
    const auto file = videoManagerFile(argument, failure);
    if (!file) return std::nullopt;
    auto map = readFile(start, *file, failure);
    if (map) return map;
    const auto backup = backupOf(*file);
    if (!backup) return std::nullopt;
    std::fprintf(stderr, "dvdtitles: %s; reading its backup copy %s\n", failure.message.c_str(),
                 shownPath(*backup).c_str());
    // Kept apart so that the backup's failure does not overwrite the first one, which decides the
    // exit status.
    Failure backupFailure;
    map = readFile(start, *backup, backupFailure);
    if (!map) failure.message += "; its backup copy could not be used either";
    return map;
}

void printTable(const DiscMap& disc) {
    const auto count = static_cast<unsigned long>(disc.titles.size());
    std::printf("%s: %lu title%s\n", disc.file.c_str(), count, count == 1 ? "" : "s");
    if (disc.titles.empty()) return;
    // The widths 5, 9 and 12 are the lengths of the three headings, and the rows below must use
    // the same ones.
    std::printf("%5s  %9s  %12s\n", "title", "title set", "title number");
    for (std::size_t i = 0; i < disc.titles.size(); ++i) {
        std::printf("%5lu  %9d  %12d\n", static_cast<unsigned long>(i + 1), static_cast<int>(disc.titles[i].vtsNumber),
                    static_cast<int>(disc.titles[i].vtsTitleNumber));
    }
}

Json jsonObject(const std::string& argument, const std::optional<DiscMap>& disc, const Failure& failure) {
    // ordered_json keeps the keys in the order they are added: path, then either error, or file
    // and titles. A reader can tell a failed path by its error key.
    Json object = {{"path", argument}};
    if (!disc) {
        object["error"] = failure.message;
        return object;
    }
    object["file"] = disc->file;
    // Made an array explicitly, so that a disc without titles gives [] and not null.
    Json titles = Json::array();
    for (std::size_t i = 0; i < disc->titles.size(); ++i) {
        titles.push_back({{"title", i + 1},
                          {"titleSet", disc->titles[i].vtsNumber},
                          {"titleNumber", disc->titles[i].vtsTitleNumber}});
    }
    object["titles"] = std::move(titles);
    return object;
}

void printUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: dvdtitles [--json] [--library LIBRARY] PATH...\n"
                 "Prints the title map of each disc: for every title, the title set that holds it\n"
                 "and its number within that set.\n"
                 "\n"
                 "PATH is a disc's VIDEO_TS.IFO, its VIDEO_TS folder, or the disc's root folder;\n"
                 "names are matched in any case. When VIDEO_TS.IFO cannot be used, its backup\n"
                 "copy VIDEO_TS.BUP is read instead.\n"
                 "\n"
                 "  --json             one JSON array on standard output, an object per PATH\n"
                 "  --library LIBRARY  load this build of the library instead of %s\n"
                 "  --help, --version\n"
                 "\n"
                 "Exit status: 0 every PATH gave a map, 2 usage, 3 no such path,\n"
                 "4 no VIDEO_TS.IFO in a folder, 5 not a video manager's file,\n"
                 "6 the title map could not be read, 7 the library could not be loaded.\n"
                 "With several failures, the first one's status.\n",
                 kLibraryName);
}

// The program itself, given its arguments (the program's name left out) in UTF-8.
int run(const std::vector<std::string>& arguments) {
    bool json = false;
    fs::path library;
    std::vector<std::string> paths;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" and an empty argument count as paths, as does everything after "--", which
        // allows names that begin with a dash.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            paths.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--json") {
            json = true;
        } else if (argument == "--library" && i + 1 < arguments.size()) {
            // Steps over the option's value. With "--library" as the last argument the condition
            // fails, and the final branch reports that it needs a file.
            library = pathOf(arguments[++i]);
        } else if (argument == "--help" || argument == "-h") {
            // Help and version return before the library is loaded, so they work without one.
            // Arguments are handled in order, so an unknown option before them still ends in a
            // usage error.
            printUsage(stdout);
            return kSuccess;
        } else if (argument == "--version") {
            std::printf("dvdtitles %s\n", TITLEMAP_VERSION);
            return kSuccess;
        } else {
            std::fprintf(stderr, "dvdtitles: %s: %s\n", argument.c_str(),
                         argument == "--library" ? "needs a file" : "unknown option");
            printUsage(stderr);
            return kUsage;
        }
    }
    if (paths.empty()) {
        printUsage(stderr);
        return kUsage;
    }

    // An empty value given to --library also leads to the default.
    if (library.empty()) library = defaultLibrary();
    std::string loadError;
    const StartFunction start = loadStart(library, loadError);
    if (start == nullptr) {
        std::fprintf(stderr, "dvdtitles: %s\n", loadError.c_str());
        return kLibraryUnusable;
    }

    // Keeps the first failure only, and the loop goes on after it: paths that fail with 3 and then
    // 5 give exit status 3, and the good ones are still printed.
    int status = kSuccess;
    int printed = 0;
    Json objects = Json::array();
    for (const std::string& argument : paths) {
        Failure failure;
        const auto disc = readDisc(start, argument, failure);
        if (!disc) {
            std::fprintf(stderr, "dvdtitles: %s\n", failure.message.c_str());
            if (status == kSuccess) status = failure.status;
        } else if (!json) {
            // Counts the tables printed, not the paths, so a blank line stands only between two
            // tables and a failed path leaves no gap.
            if (printed++ > 0) std::printf("\n");
            printTable(*disc);
        }
        // Every path adds one object, failed or not, so the array matches the paths in number and
        // order.
        if (json) objects.push_back(jsonObject(argument, disc, failure));
    }
    if (json) {
        // A name that is not UTF-8 (possible on Linux) appears with U+FFFD
        // for each bad byte, so that the output is always valid JSON.
        const std::string text = objects.dump(2, ' ', false, Json::error_handler_t::replace);
        std::printf("%s\n", text.c_str());
    }
    return status;
}

}  // namespace

#ifdef _WIN32
// Windows hands over the arguments in UTF-16, whatever the ANSI code page.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(nameOf(fs::path(argv[i])));
    // A console shows UTF-8 while the program runs; a pipe or a file gets
    // the bytes as they are.
    DWORD mode;
    // GetConsoleMode succeeds only for a console handle, so this is true when at least one of the
    // two streams goes to a console.
    const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
                         GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
    // The code page belongs to the console and outlives this program, so the old one is kept and
    // put back for whatever runs there next.
    const UINT codePage = GetConsoleOutputCP();
    if (console) SetConsoleOutputCP(CP_UTF8);
    const int status = run(arguments);
    // Text still in the buffers must go out while the console reads UTF-8; after the switch back,
    // names outside ASCII could appear garbled.
    std::fflush(stdout);
    std::fflush(stderr);
    if (console) SetConsoleOutputCP(codePage);
    return status;
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
