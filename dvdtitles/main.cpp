// dvdtitles: prints the title map of DVD-Video discs, read through the
// titlemap library that it loads at run time as any host program does.
// This file holds the command line; what a PATH is lies in locate.cpp, what
// is printed in output.cpp.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "details.h"
#include "information_file.h"
#include "library_loader.h"
#include "locate.h"
#include "names.h"
#include "output.h"
#include "platform.h"
#include "shelf.h"
#include "standard_error.h"
#include "titlemap.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

void printUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: dvdtitles [--json | --jsonl | --csv] [--summary] [--map-only] [--quiet]\n"
                 "                 [--verbose] [--max-depth N] [--library LIBRARY] PATH...\n"
                 "Prints the title map of each disc: for every title, the title set that holds it\n"
                 "and its number within that set.\n"
                 "\n"
                 "PATH is a disc's VIDEO_TS.IFO, its VIDEO_TS folder, the disc's root folder, a\n"
                 "disc image (UDF or ISO 9660, as .iso or .img files hold), or a disc's device\n"
                 "(/dev/sr0); names are matched in any case. When VIDEO_TS.IFO cannot be used,\n"
                 "its backup copy VIDEO_TS.BUP is read instead, in a folder as in an image.\n"
                 "A folder that holds no disc of its own is a shelf: every disc image and disc\n"
                 "folder in it and in its subfolders is read, in the byte order of their names;\n"
                 "files that are neither are passed over.%s\n"
                 "\n"
                 "  --json             one JSON array on standard output, an object per PATH\n"
                 "  --jsonl            JSON Lines: the same objects, one a line\n"
                 "  --csv              CSV: a row per title, with its disc's path and label\n"
                 "  --summary          a line per disc: its label, title count, main feature\n"
                 "                     and status (with --json or --jsonl, a \"summary\" object)\n"
                 "  --map-only         the title map alone, without what each title is (its\n"
                 "                     length, chapters, angles and streams): nothing is read\n"
                 "                     beyond the video manager\n"
                 "  --quiet            keep the library's lines and the progress off standard\n"
                 "                     error; dvdtitles' own messages remain\n"
                 "  --verbose          say what a shelf's walk passes over\n"
                 "  --max-depth N      descend at most N folders below a shelf (unlimited)\n"
                 "  --library LIBRARY  load this build of the library instead of %s\n"
                 "  -h, --help, -V, --version\n"
                 "\n"
                 "Exit status: 0 every PATH gave a map, 2 usage, 3 no such path, or one that\n"
                 "cannot be reached or read (permission, a loop of symbolic links, a name too\n"
                 "long; on Windows a pattern that matches nothing), 4 no VIDEO_TS.IFO in a folder\n"
                 "or an image, or a shelf that holds no disc, 5 neither a video manager's\n"
                 "file nor a disc image (a FIFO, a socket or a character device included),\n"
                 "6 the title map could not be read, 7 the library could not be loaded, 8 the\n"
                 "disc image cannot be read (a damaged file system or a read error), 9 the\n"
                 "output could not be written %s,\n"
                 "10 the title map was printed, but the details of some titles could not be read.\n"
                 "With several failures, the first one's status; 9 comes before all others, 10\n"
                 "after all others.\n"
                 "%s"
                 "Control characters in names are printed as \\xHH; --json gives names exactly.\n"
                 "\n"
                 "Lines on standard error that do not begin with \"dvdtitles:\" come from the\n"
                 "library as it reads a file (such as \"ifoReadLB: ...\"); see README.md.\n",
#ifdef _WIN32
                 "\n* and ? in a PATH's last component match names, as in the command prompt.",
#else
                 "",
#endif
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

// What the command line asks for.
struct CommandLine {
    bool json = false;
    bool jsonLines = false;
    bool csv = false;
    bool summary = false;
    bool quiet = false;
    bool verbose = false;
    std::size_t maxDepth = kUnlimitedDepth;
    ReadOptions options;
    fs::path library;
    std::vector<std::string> paths;
};

enum class Parsed { kRun, kDone, kUsage };

// Why CLI11 refused `arguments`, in dvdtitles' words.
std::string refusal(const CLI::ParseError& error, const std::vector<std::string>& arguments) {
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        for (const std::string& argument : arguments) {
            if (argument == "--") break;
            if (argument.size() > 1 && argument[0] == '-') {
                const std::string name = argument.substr(0, argument.find('='));
                if (name != "--library" && name != "--max-depth") return argument + ": unknown option";
            }
        }
    }
    const std::string what = error.what();
    if (what.find("--library") != std::string::npos) return "--library: needs a file";
    if (what.find("--max-depth") != std::string::npos) return "--max-depth: needs a number of folders (0 or more)";
    return what;
}

Parsed parse(const std::vector<std::string>& arguments, CommandLine& line) {
    CLI::App app("dvdtitles");
    app.set_help_flag();
    // "/d" is a folder on Windows too, never an option.
    app.allow_windows_style_options(false);
    bool help = false;
    bool version = false;
    bool mapOnly = false;
    std::string library;
    app.add_flag("-h,--help", help);
    app.add_flag("-V,--version", version);
    app.add_flag("--json", line.json);
    app.add_flag("--jsonl", line.jsonLines);
    app.add_flag("--csv", line.csv);
    app.add_flag("--summary", line.summary);
    app.add_flag("--map-only", mapOnly);
    app.add_flag("--quiet", line.quiet);
    app.add_flag("--verbose", line.verbose);
    app.add_option("--max-depth", line.maxDepth)->check(CLI::NonNegativeNumber);
    app.add_option("--library", library);
    app.add_option("PATH", line.paths);
    try {
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        printMessage(refusal(error, arguments));
        printUsage(stderr);
        return Parsed::kUsage;
    }
    if (help) {
        printUsage(stdout);
        return Parsed::kDone;
    }
    if (version) {
        std::printf("dvdtitles %s\n", TITLEMAP_VERSION_STRING);
        return Parsed::kDone;
    }
    if (int{line.json} + int{line.jsonLines} + int{line.csv} > 1 || (line.summary && line.csv)) {
        printMessage(line.summary && line.csv ? "--summary and --csv: choose one form"
                                              : "--json, --jsonl and --csv: choose one form");
        printUsage(stderr);
        return Parsed::kUsage;
    }
    if (line.paths.empty()) {
        printUsage(stderr);
        return Parsed::kUsage;
    }
    line.options.details = !mapOnly;
    if (!library.empty()) line.library = pathOf(library);
    return Parsed::kRun;
}

std::unique_ptr<DiscWriter> makeWriter(const CommandLine& line) {
    if (line.summary) {
        return makeSummaryWriter(line.json        ? SummaryForm::kJson
                                 : line.jsonLines ? SummaryForm::kJsonLines
                                                  : SummaryForm::kText);
    }
    if (line.json) return makeJsonWriter();
    if (line.jsonLines) return makeJsonLinesWriter();
    if (line.csv) return makeCsvWriter(line.options.details);
    return makeTableWriter();
}

// One thing to read: a PATH, a disc on a shelf, or the end of a shelf,
// where a shelf that gave no disc is said to be empty.
struct WorkItem {
    enum Kind { kPath, kOnShelf, kShelfEnd } kind = kPath;
    std::string path;
    std::optional<Failure> failure;  // known before reading: a folder that cannot be listed, a pattern
    fs::path opened;  // the name that reaches it, when the path as shown may not
};

void addPath(const std::string& argument, const fs::path& opened, const CommandLine& line,
             std::vector<WorkItem>& work) {
    if (!isShelf(argument, opened)) {
        work.push_back({WorkItem::kPath, argument, {}, opened});
        return;
    }
    for (ShelfItem& item : walkShelf(argument, line.maxDepth, line.verbose, opened).items) {
        work.push_back({WorkItem::kOnShelf, std::move(item.path), std::move(item.failure), std::move(item.opened)});
    }
    work.push_back({WorkItem::kShelfEnd, argument, {}, {}});
}

std::vector<WorkItem> workFor(const CommandLine& line) {
    std::vector<WorkItem> work;
    for (const std::string& argument : line.paths) {
#ifdef _WIN32
        // The command prompt leaves * and ? to the program.
        if (isWildcard(argument)) {
            const std::vector<Match> matches = matchWildcard(argument);
            if (matches.empty()) {
                work.push_back({WorkItem::kPath, argument, Failure{kNoSuchPath, "no file matches " + argument}, {}});
            }
            for (const Match& match : matches) addPath(match.shown, match.opened, line, work);
            continue;
        }
#endif
        addPath(argument, {}, line, work);
    }
    return work;
}

// The program itself, given its arguments (the program's name left out) in UTF-8.
int run(const std::vector<std::string>& arguments) {
    CommandLine line;
    const Parsed parsed = parse(arguments, line);
    if (parsed != Parsed::kRun) return parsed == Parsed::kDone ? kSuccess : kUsage;

    if (line.library.empty()) line.library = defaultLibrary();
    std::string loadError;
    const StartFunction loaded = loadStart(line.library, loadError);
    if (loaded == nullptr) {
        printMessage(loadError);
        return kLibraryUnusable;
    }
    const StartFunction start = guardedStart(loaded, line.quiet);

    const std::vector<WorkItem> work = workFor(line);
    std::size_t total = 0;
    bool shelves = false;
    for (const WorkItem& item : work) {
        if (item.kind != WorkItem::kShelfEnd) ++total;
        if (item.kind == WorkItem::kOnShelf) shelves = true;
    }
    if (!line.quiet && standardErrorIsTerminal() && (shelves || line.paths.size() > 3)) enableProgress();

    const std::unique_ptr<DiscWriter> writer = makeWriter(line);
    int status = kSuccess;
    bool someDetailsUnknown = false;
    std::size_t done = 0;
    std::size_t discsOnShelf = 0;
    const auto report = [&](const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure) {
        if (!disc) {
            printMessage(failure.message);
            if (status == kSuccess) status = failure.status;
        } else if (detailsIncomplete(*disc)) {
            someDetailsUnknown = true;
        }
        writer->disc(path, disc, failure);
    };
    for (const WorkItem& item : work) {
        if (item.kind == WorkItem::kShelfEnd) {
            if (discsOnShelf == 0) {
                clearProgress();
                report(item.path, std::nullopt,
                       Failure{kNoVideoManager, item.path + " holds no disc: no VIDEO_TS folder, information file or "
                                                            "disc image in it"});
            }
            discsOnShelf = 0;
            continue;
        }
        showProgress(++done, total, item.path);
        Failure failure;
        std::optional<DiscResult> disc;
        if (item.failure) {
            failure = *item.failure;
        } else {
            disc = readPath(start, item.path, line.options, failure, item.opened);
        }
        // On a shelf, what is neither a disc nor an image is passed over.
        if (item.kind == WorkItem::kOnShelf && !disc && failure.status == kNotAVideoManager) {
            if (line.verbose) printMessage(failure.message + "; skipped");
            continue;
        }
        if (item.kind == WorkItem::kOnShelf) ++discsOnShelf;
        clearProgress();
        report(item.path, disc, failure);
    }
    clearProgress();
    writer->finish();
    return status == kSuccess && someDetailsUnknown ? kDetailsIncomplete : status;
}

}  // namespace

#ifdef _WIN32
// Windows hands over the arguments in UTF-16, whatever the ANSI code page.
int wmain(int argc, wchar_t** argv) {
    removeAbandonedCopies();
    removeCopiesOnInterrupt();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(nameOf(fs::path(argv[i])));
    // A console is given UTF-16, whatever its code page; a pipe or a file
    // gets the UTF-8 bytes as they are.
    relayConsoleText();
    const int status = finishOutput(run(arguments));
    finishConsoleText();
    return status;
}
#else
int main(int argc, char** argv) {
    removeCopiesOnInterrupt();
    return finishOutput(run(std::vector<std::string>(argv + 1, argv + argc)));
}
#endif
