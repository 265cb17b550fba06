// dvdtitles: prints the title map of DVD-Video discs, read through the
// titlemap library that it loads at run time as any host program does.
// This file decides what each PATH is (a folder, an information file or a
// disc image) and prints what was read.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "information_file.h"
#include "image_copy.h"
#include "library_loader.h"
#include "titlemap.h"

#include "platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Names are UTF-8 inside the program, on every platform: on Windows they
// come from and go to the wide API, so no ANSI code page is ever involved;
// elsewhere they are the bytes that the system gave.
fs::path pathOf(const std::string& name) { return fs::u8path(name); }
std::string nameOf(const fs::path& path) { return path.u8string(); }


bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Why a folder or an entry could not be looked at: the first such problem
// of a search, which a search that finds nothing reports.
struct Unreachable {
    std::error_code error;
    std::string what;  // what could not be done, and where

    void note(const std::error_code& failed, const std::string& attempt) {
        if (!error) *this = {failed, attempt};
    }
    std::string message() const { return what + ": " + error.message(); }
};

// The entry of `folder` called `name` in any case, if there is one: a
// folder, or for a file anything else.
std::optional<fs::path> findEntry(const fs::path& folder, const std::string& name, bool wantFolder,
                                  Unreachable& problem) {
    Unreachable entryProblem;
    const auto fits = [&](const fs::path& candidate) {
        std::error_code failed;
        const fs::file_status status = fs::status(candidate, failed);
        if (failed && status.type() != fs::file_type::not_found) {
            entryProblem.note(failed, "cannot reach " + shownPath(candidate));
        }
        return fs::exists(status) && fs::is_directory(status) == wantFolder;
    };
    const fs::path exact = folder / name;
    if (fits(exact)) return exact;
    std::error_code failed;
    fs::directory_iterator entries(folder, failed);
    for (; !failed && entries != fs::directory_iterator(); entries.increment(failed)) {
        const fs::path& candidate = entries->path();
        if (sameNameIgnoringCase(nameOf(candidate.filename()), name) && fits(candidate)) return candidate;
    }
    // A folder that cannot be listed explains the entries that cannot be reached.
    if (failed) problem.note(failed, "cannot read the folder " + shownPath(folder));
    if (entryProblem.error) problem.note(entryProblem.error, entryProblem.what);
    return std::nullopt;
}

std::optional<fs::path> findEntry(const fs::path& folder, const std::string& name, bool wantFolder) {
    Unreachable ignored;
    return findEntry(folder, name, wantFolder, ignored);
}

// What a file is when it is none of the things that dvdtitles reads (a
// block device is a disc's drive), so that it is never opened: opening a
// FIFO waits for a writer.
const char* unreadableKind(fs::file_type type) {
    switch (type) {
    case fs::file_type::fifo:
        return "a FIFO (a named pipe)";
    case fs::file_type::socket:
        return "a socket";
    case fs::file_type::character:
        return "a character device";
    default:
        return nullptr;
    }
}

// The first bytes of a file, up to 12: what it is, before its name. On
// failure `error` says why, in the system's words.
std::string leadingBytes(const fs::path& file, std::string& error) {
    char bytes[kIdentifierLength] = {};
    std::size_t got = 0;
#ifdef _WIN32
    const int fd = _wopen(file.c_str(), _O_RDONLY | _O_BINARY);
#else
    // Without waiting, in case a FIFO took the file's place since its type was looked at.
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
#endif
    if (fd < 0) {
        error = std::strerror(errno);
        return std::string();
    }
#ifndef _WIN32
    struct stat status;
    if (fstat(fd, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) {
        error = "it is neither a file nor a disc's device";
        close(fd);
        return std::string();
    }
#endif
    while (got < kIdentifierLength) {
#ifdef _WIN32
        const int read = _read(fd, bytes + got, static_cast<unsigned>(kIdentifierLength - got));
#else
        const auto read = ::read(fd, bytes + got, kIdentifierLength - got);
        if (read < 0 && errno == EINTR) continue;
#endif
        if (read <= 0) break;
        got += static_cast<std::size_t>(read);
    }
#ifdef _WIN32
    _close(fd);
#else
    close(fd);
#endif
    return std::string(bytes, got);
}

bool isInformationFile(const std::string& identifier) {
    return identifier == kVideoManagerIdentifier || identifier == kTitleSetIdentifier;
}

// Reads one information file, whose first bytes are `identifier`, through
// the library. `probed`: the file was also tried as a disc image, so a
// refusal says that it is neither.
std::optional<DiscMap> readFile(StartFunction start, const fs::path& file, const std::string& identifier, bool probed,
                                Failure& failure) {
    const std::string name = shownPath(file);
    auto map = readInformationFile(start, nameOf(file), name, identifier, failure);
    if (map || failure.status != kNotAVideoManager) return map;
    if (probed && !isInformationFile(identifier)) {
        failure.message = name + " is neither a video manager's file nor a disc image";
        failure.message += identifier.size() < kIdentifierLength
                               ? ": it holds only " + std::to_string(identifier.size()) + " bytes"
                               : " (its first 12 bytes read \"" + printableIdentifier(identifier) + "\")";
    }
    // Advice only where it helps: not to give the file that was just given.
    const auto videoManager = findEntry(file.parent_path(), "VIDEO_TS.IFO", false);
    std::error_code failed;
    if (videoManager && !fs::equivalent(*videoManager, file, failed)) {
        failure.message += "; give " + shownPath(*videoManager) + " instead";
    } else if (!videoManager) {
        failure.message += "; give the disc's VIDEO_TS.IFO instead";
    }
    return std::nullopt;
}

// The video manager's file in a disc's folder or its VIDEO_TS folder; its
// backup copy when the folder has only that.
std::optional<fs::path> videoManagerInFolder(const fs::path& path, const std::string& argument, bool& backup,
                                             Failure& failure) {
    Unreachable problem;
    for (const fs::path& folder : {path, findEntry(path, "VIDEO_TS", true, problem).value_or(fs::path())}) {
        if (folder.empty()) continue;
        if (auto file = findEntry(folder, "VIDEO_TS.IFO", false, problem)) return file;
        if (auto copy = findEntry(folder, "VIDEO_TS.BUP", false, problem)) {
            backup = true;
            return copy;
        }
    }
    if (problem.error) {
        failure = {kNoSuchPath, problem.message()};
    } else {
        failure = {kNoVideoManager, argument + " holds no VIDEO_TS.IFO, neither itself nor in a VIDEO_TS folder"};
    }
    return std::nullopt;
}

// The disc's backup copy of its video manager's file. Other files have
// backups too, but none of them holds a map.
std::optional<fs::path> backupOf(const fs::path& file) {
    if (!sameNameIgnoringCase(nameOf(file.filename()), "VIDEO_TS.IFO")) return std::nullopt;
    return findEntry(file.parent_path(), "VIDEO_TS.BUP", false);
}

// Reads `file`: an information file or, when `mayBeImage`, a disc image.
std::optional<DiscMap> readFileOrImage(StartFunction start, const fs::path& file, bool mayBeImage, Failure& failure) {
    const std::string name = shownPath(file);
    std::error_code failed;
    if (const char* kind = unreadableKind(fs::status(file, failed).type())) {
        failure = {kNotAVideoManager, name + " is " + kind + ", not a disc, a disc image or an information file"};
        return std::nullopt;
    }
    std::string openFailure;
    const std::string identifier = leadingBytes(file, openFailure);
    // A PATH that cannot be opened is left to the image's open, which says why.
    if (!mayBeImage && !openFailure.empty()) {
        failure = {kNoSuchPath, "cannot open " + name + ": " + openFailure};
        return std::nullopt;
    }
    if (mayBeImage && !isInformationFile(identifier)) {
        // Told by its content, never by its name: an image, or a device
        // such as /dev/sr0, carries a file system.
        ImageKind kind = ImageKind::kImage;
        auto map = readImage(start, nameOf(file), name, kind, failure);
        if (kind == ImageKind::kImage) return map;
    }
    return readFile(start, file, identifier, mayBeImage, failure);
}

std::optional<DiscMap> readDisc(StartFunction start, const std::string& argument, Failure& failure) {
    const fs::path path = pathOf(argument);
    std::error_code failed;
    const fs::file_status status = fs::status(path, failed);
    if (status.type() == fs::file_type::not_found) {
        failure = {kNoSuchPath, "no such file or folder: " + argument};
        return std::nullopt;
    }
    if (failed) {
        // Permission, a loop of symbolic links, a name too long: in the system's words.
        failure = {kNoSuchPath, "cannot reach " + argument + ": " + failed.message()};
        return std::nullopt;
    }
    fs::path file = path;
    bool fromBackup = false;
    const bool folder = fs::is_directory(status);
    if (folder) {
        const auto found = videoManagerInFolder(path, argument, fromBackup, failure);
        if (!found) return std::nullopt;
        file = *found;
    }
    auto map = readFileOrImage(start, file, !folder, failure);
    if (map) {
        map->backup = map->backup || fromBackup;  // an image says so itself
        return map;
    }
    const auto backup = fromBackup ? std::nullopt : backupOf(file);
    if (!backup) return std::nullopt;
    printMessage(failure.message + "; reading its backup copy " + shownPath(*backup));
    Failure backupFailure;
    map = readFileOrImage(start, *backup, false, backupFailure);
    if (!map) {
        failure.message += "; its backup copy could not be used either";
        return std::nullopt;
    }
    map->backup = true;
    return map;
}

// The heading's name: the file, or the image and the file within it.
std::string headingName(const DiscMap& disc) { return disc.image.empty() ? disc.file : disc.image + ": " + disc.file; }

void printTable(const DiscMap& disc) {
    const auto count = static_cast<unsigned long>(disc.titles.size());
    std::printf("%s: %lu title%s\n", escapeControls(headingName(disc)).c_str(), count, count == 1 ? "" : "s");
    if (disc.titles.empty()) return;
    std::printf("%5s  %9s  %12s\n", "title", "title set", "title number");
    for (std::size_t i = 0; i < disc.titles.size(); ++i) {
        std::printf("%5lu  %9d  %12d\n", static_cast<unsigned long>(i + 1), static_cast<int>(disc.titles[i].vtsNumber),
                    static_cast<int>(disc.titles[i].vtsTitleNumber));
    }
}

Json jsonObject(const std::string& argument, const std::optional<DiscMap>& disc, const Failure& failure) {
    Json object = {{"path", argument}};
    if (!disc) {
        object["error"] = failure.message;
        object["status"] = failure.status;
        return object;
    }
    if (!disc->image.empty()) object["image"] = disc->image;
    object["file"] = disc->file;
    if (disc->iso9660) object["fileSystem"] = "iso9660";
    if (disc->backup) object["backup"] = true;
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
                 "PATH is a disc's VIDEO_TS.IFO, its VIDEO_TS folder, the disc's root folder, a\n"
                 "disc image (UDF or ISO 9660, as .iso or .img files hold), or a disc's device\n"
                 "(/dev/sr0); names are matched in any case. When VIDEO_TS.IFO cannot be used,\n"
                 "its backup copy VIDEO_TS.BUP is read instead, in a folder as in an image.\n"
                 "\n"
                 "  --json             one JSON array on standard output, an object per PATH\n"
                 "  --library LIBRARY  load this build of the library instead of %s\n"
                 "  --help, --version\n"
                 "\n"
                 "Exit status: 0 every PATH gave a map, 2 usage, 3 no such path, or one that\n"
                 "cannot be reached or read (permission, a loop of symbolic links, a name too\n"
                 "long), 4 no VIDEO_TS.IFO in a folder or an image, 5 neither a video manager's\n"
                 "file nor a disc image (a FIFO, a socket or a character device included),\n"
                 "6 the title map could not be read, 7 the library could not be loaded, 8 the\n"
                 "disc image cannot be read (a damaged file system or a read error), 9 the\n"
                 "output could not be written %s.\n"
                 "With several failures, the first one's status; 9 comes before all others.\n"
                 "%s"
                 "Control characters in names are printed as \\xHH; --json gives names exactly.\n"
                 "\n"
                 "Lines on standard error that do not begin with \"dvdtitles:\" come from the\n"
                 "library as it reads a file (such as \"ifoReadLB: ...\"); see README.md.\n",
                 kLibraryName,
#ifdef _WIN32
                 "(a full disc, a closed pipe)",
                 "Ctrl+C ends it as usual, with any temporary copy removed.\n"
#else
                 "(a full disc; a closed pipe ends dvdtitles by\n"
                 "SIGPIPE, 141 in a shell, as other programs)",
                 "SIGINT, SIGTERM and SIGHUP end it as usual (130, 143, 129 in a shell), with any\n"
                 "temporary copy removed.\n"
#endif
    );
}

// The program itself, given its arguments (the program's name left out) in UTF-8.
int run(const std::vector<std::string>& arguments) {
    bool json = false;
    fs::path library;
    std::vector<std::string> paths;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            paths.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--json") {
            json = true;
        } else if (argument == "--library" && i + 1 < arguments.size()) {
            library = pathOf(arguments[++i]);
        } else if (argument == "--help" || argument == "-h") {
            printUsage(stdout);
            return kSuccess;
        } else if (argument == "--version") {
            std::printf("dvdtitles %s\n", TITLEMAP_VERSION_STRING);
            return kSuccess;
        } else {
            printMessage(argument + ": " + (argument == "--library" ? "needs a file" : "unknown option"));
            printUsage(stderr);
            return kUsage;
        }
    }
    if (paths.empty()) {
        printUsage(stderr);
        return kUsage;
    }

    if (library.empty()) library = defaultLibrary();
    std::string loadError;
    const StartFunction start = loadStart(library, loadError);
    if (start == nullptr) {
        printMessage(loadError);
        return kLibraryUnusable;
    }

    int status = kSuccess;
    int printed = 0;
    Json objects = Json::array();
    for (const std::string& argument : paths) {
        Failure failure;
        const auto disc = readDisc(start, argument, failure);
        if (!disc) {
            printMessage(failure.message);
            if (status == kSuccess) status = failure.status;
        } else if (!json) {
            if (printed++ > 0) std::printf("\n");
            printTable(*disc);
        }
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

// What was printed must have arrived: a full disc or a closed pipe is a
// failure of its own, whatever the discs gave.
int finishOutput(int status) {
    errno = 0;
    const bool flushFailed = std::fflush(stdout) != 0;
    const int number = errno;
    if (!flushFailed && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "dvdtitles: cannot write the output%s%s\n", number != 0 ? ": " : "",
                 number != 0 ? std::strerror(number) : "");
    return kOutputFailed;
}

}  // namespace

#ifdef _WIN32
// Windows hands over the arguments in UTF-16, whatever the ANSI code page.
int wmain(int argc, wchar_t** argv) {
    removeAbandonedCopies();
    removeCopiesOnInterrupt();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(nameOf(fs::path(argv[i])));
    // A console shows UTF-8 while the program runs; a pipe or a file gets
    // the bytes as they are.
    DWORD mode;
    const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
                         GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
    const UINT codePage = GetConsoleOutputCP();
    if (console) SetConsoleOutputCP(CP_UTF8);
    const int status = finishOutput(run(arguments));
    std::fflush(stderr);
    if (console) SetConsoleOutputCP(codePage);
    return status;
}
#else
int main(int argc, char** argv) {
    removeCopiesOnInterrupt();
    return finishOutput(run(std::vector<std::string>(argv + 1, argv + argc)));
}
#endif
