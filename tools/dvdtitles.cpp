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

#include "titlemap.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifndef TITLEMAP_VERSION
#define TITLEMAP_VERSION "unknown"
#endif

namespace fs = std::filesystem;

namespace {

// Exit statuses, one for each kind of failure.
enum ExitStatus {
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
constexpr std::size_t kIdentifierLength = 12;

// The loader's symbol as a function pointer; ISO C++ has no cast for it.
template <typename Symbol>
StartFunction asStart(Symbol symbol, const std::string& library, std::string& error) {
    if (symbol == nullptr) {
        error = library + " has no function start";
        return nullptr;
    }
    StartFunction function;
    static_assert(sizeof function == sizeof symbol, "a symbol is a function pointer");
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

#ifdef _WIN32
constexpr char kLibraryName[] = "titlemap.dll";

fs::path executableFolder() {
    char buffer[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) return fs::path();
    return fs::path(std::string(buffer, length)).parent_path();
}

StartFunction loadStart(const std::string& library, std::string& error) {
    HMODULE module = LoadLibraryA(library.c_str());
    if (module == nullptr) {
        error = "cannot load " + library + " (Windows error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    return asStart(GetProcAddress(module, "start"), library, error);
}
#else
constexpr char kLibraryName[] = "libtitlemap.so";

fs::path executableFolder() {
    std::error_code failed;
    const fs::path self = fs::read_symlink("/proc/self/exe", failed);
    return failed ? fs::path() : self.parent_path();
}

StartFunction loadStart(const std::string& library, std::string& error) {
    void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        error = "cannot load " + std::string(dlerror());
        return nullptr;
    }
    return asStart(dlsym(module, "start"), library, error);
}
#endif

// The library beside the program; an installed tree keeps it in ../lib.
std::string defaultLibrary() {
    const fs::path folder = executableFolder();
    const fs::path beside = folder / kLibraryName;
    std::error_code failed;
    if (!fs::exists(beside, failed)) {
        const fs::path installed = folder.parent_path() / "lib" / kLibraryName;
        if (fs::exists(installed, failed)) return installed.string();
    }
    return beside.string();
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The entry of `folder` called `name` in any case, if there is one.
std::optional<fs::path> findEntry(const fs::path& folder, const std::string& name, bool wantFolder) {
    std::error_code failed;
    const fs::path exact = folder / name;
    if (wantFolder ? fs::is_directory(exact, failed) : fs::is_regular_file(exact, failed)) return exact;
    fs::directory_iterator entries(folder, failed);
    for (; !failed && entries != fs::directory_iterator(); entries.increment(failed)) {
        const fs::path& candidate = entries->path();
        if (!sameNameIgnoringCase(candidate.filename().string(), name)) continue;
        if (wantFolder ? fs::is_directory(candidate, failed) : fs::is_regular_file(candidate, failed)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// A file's name as the platform writes it, as the user would type it.
std::string shownPath(const fs::path& path) { return fs::path(path).make_preferred().string(); }

struct Failure {
    int status = kSuccess;
    std::string message;
};

struct DiscMap {
    std::string file;  // the file the map was read from
    std::vector<TitleMapEntry> titles;
};

// The first 12 bytes of a file, as a message can show them.
std::string describeIdentifier(const fs::path& file, std::string& identifier) {
    std::ifstream in(file, std::ios::binary);
    char bytes[kIdentifierLength] = {};
    in.read(bytes, kIdentifierLength);
    const auto got = static_cast<std::size_t>(in.gcount());
    identifier.assign(bytes, got);
    std::string shown;
    for (std::size_t i = 0; i < got; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            shown += static_cast<char>(byte);
        } else {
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
        failure.message += videoManager && !fs::equivalent(*videoManager, file, failed)
                               ? "; give " + shownPath(*videoManager) + " instead"
                               : "; give the disc's VIDEO_TS.IFO instead";
        return std::nullopt;
    }
    TitleMapEntry* map = nullptr;
    const int32_t count = start(file.string().c_str(), &map);
    if (map == nullptr) {
        failure = {kMapUnreadable, "the title map of " + name + " could not be read"};
        return std::nullopt;
    }
    return DiscMap{name, std::vector<TitleMapEntry>(map, map + count)};
}

// The video manager's file that PATH names, or the failure to find one.
std::optional<fs::path> videoManagerFile(const std::string& argument, Failure& failure) {
    const fs::path path(argument);
    std::error_code failed;
    if (!fs::exists(path, failed)) {
        failure = {kNoSuchPath, "no such file or folder: " + argument};
        return std::nullopt;
    }
    if (!fs::is_directory(path, failed)) return path;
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
    if (!sameNameIgnoringCase(file.filename().string(), "VIDEO_TS.IFO")) return std::nullopt;
    return findEntry(file.parent_path(), "VIDEO_TS.BUP", false);
}

std::optional<DiscMap> readDisc(StartFunction start, const std::string& argument, Failure& failure) {
    const auto file = videoManagerFile(argument, failure);
    if (!file) return std::nullopt;
    auto map = readFile(start, *file, failure);
    if (map) return map;
    const auto backup = backupOf(*file);
    if (!backup) return std::nullopt;
    std::fprintf(stderr, "dvdtitles: %s; reading its backup copy %s\n", failure.message.c_str(),
                 shownPath(*backup).c_str());
    Failure backupFailure;
    map = readFile(start, *backup, backupFailure);
    if (!map) failure.message += "; its backup copy could not be used either";
    return map;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void printTable(const DiscMap& disc) {
    const auto count = static_cast<unsigned long>(disc.titles.size());
    std::printf("%s: %lu title%s\n", disc.file.c_str(), count, count == 1 ? "" : "s");
    if (disc.titles.empty()) return;
    std::printf("%5s  %9s  %12s\n", "title", "title set", "title number");
    for (std::size_t i = 0; i < disc.titles.size(); ++i) {
        std::printf("%5lu  %9d  %12d\n", static_cast<unsigned long>(i + 1), static_cast<int>(disc.titles[i].vtsNumber),
                    static_cast<int>(disc.titles[i].vtsTitleNumber));
    }
}

std::string jsonObject(const std::string& argument, const std::optional<DiscMap>& disc, const Failure& failure) {
    std::string out = "  {\"path\": " + jsonString(argument);
    if (!disc) return out + ", \"error\": " + jsonString(failure.message) + "}";
    out += ", \"file\": " + jsonString(disc->file) + ", \"titles\": [";
    for (std::size_t i = 0; i < disc->titles.size(); ++i) {
        out += i == 0 ? "\n    " : ",\n    ";
        out += "{\"title\": " + std::to_string(i + 1) +
               ", \"titleSet\": " + std::to_string(disc->titles[i].vtsNumber) +
               ", \"titleNumber\": " + std::to_string(disc->titles[i].vtsTitleNumber) + "}";
    }
    return out + (disc->titles.empty() ? "]}" : "\n  ]}");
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

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    std::string library;
    std::vector<std::string> paths;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            paths.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--json") {
            json = true;
        } else if (argument == "--library" && i + 1 < argc) {
            library = argv[++i];
        } else if (argument == "--help" || argument == "-h") {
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

    if (library.empty()) library = defaultLibrary();
    std::string loadError;
    const StartFunction start = loadStart(library, loadError);
    if (start == nullptr) {
        std::fprintf(stderr, "dvdtitles: %s\n", loadError.c_str());
        return kLibraryUnusable;
    }

    int status = kSuccess;
    int printed = 0;
    std::vector<std::string> objects;
    for (const std::string& argument : paths) {
        Failure failure;
        const auto disc = readDisc(start, argument, failure);
        if (!disc) {
            std::fprintf(stderr, "dvdtitles: %s\n", failure.message.c_str());
            if (status == kSuccess) status = failure.status;
        } else if (!json) {
            if (printed++ > 0) std::printf("\n");
            printTable(*disc);
        }
        if (json) objects.push_back(jsonObject(argument, disc, failure));
    }
    if (json) {
        std::printf("[");
        for (std::size_t i = 0; i < objects.size(); ++i) std::printf("%s\n%s", i == 0 ? "" : ",", objects[i].c_str());
        std::printf("%s]\n", objects.empty() ? "" : "\n");
    }
    return status;
}
