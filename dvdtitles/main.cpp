// dvdtitles: prints the title map of DVD-Video discs and what each title
// is, as the disc core reads them. This file holds the command line and the
// progress over the core's reading of the PATHs (disc/sequence.h); what a
// PATH is lies in disc/, what is printed in output.cpp.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disc/names.h"
#include "disc/read.h"
#include "disc/sequence.h"
#include "disc/system.h"
#include "library_loader.h"
#include "library_map.h"
#include "messages.h"
#include "output.h"
#include "platform.h"
#include "standard_error.h"
#include "titlemap.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

// The text has four %s fields, filled in order by the arguments after it: the note on patterns,
// the library's file name, what makes the output fail, and how an interrupt ends the program. Each
// platform branch must pass its strings in that same order, and a literal percent sign added to
// the text would have to be doubled.
void printUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: dvdtitles [--json | --jsonl | --csv] [--summary] [--map-only] [--quiet]\n"
                 "                 [--chapters] [--streams] [--main-only] [--min-length DURATION]\n"
                 "                 [--kind LIST]\n"
                 "                 [--verbose] [--max-depth N] [--library LIBRARY] PATH...\n"
                 "Prints the title map of each disc: for every title, the title set that holds it\n"
                 "and its number within that set.\n"
                 "\n"
                 "PATH is a disc's VIDEO_TS.IFO, its VIDEO_TS folder, the disc's root folder, a\n"
                 "disc image (UDF or ISO 9660, as .iso or .img files hold), or a disc's device\n"
                 "(/dev/sr0); names are matched in any case. When VIDEO_TS.IFO cannot be used,\n"
                 "its backup copy VIDEO_TS.BUP is read instead, in a folder as in an image.\n"
                 "A folder that holds no disc of its own is a shelf: every disc folder and disc\n"
                 "image in it and in its subfolders is read, in the byte order of their names; a\n"
                 "file named .iso, .img, .udf, .bin, .mdf or .nrg that is no disc is reported,\n"
                 "any other file that is no disc is passed over.%s\n"
                 "\n"
                 "  --json             one JSON array on standard output, an object per PATH\n"
                 "  --jsonl            JSON Lines: the same objects, one a line\n"
                 "  --csv              CSV: a row per title, with its disc's path and label\n"
                 "  --summary          a line per disc: its label, title count, main feature\n"
                 "                     (length, aspect, audio and subtitle languages) and\n"
                 "                     status (with --json or --jsonl a \"summary\" object,\n"
                 "                     with --csv a row)\n"
                 "  --map-only         the title map alone, without what each title is (its\n"
                 "                     length, chapters, angles and streams): nothing is read\n"
                 "                     beyond the video manager\n"
                 "  --chapters         list each title's chapters under it in the table: number,\n"
                 "                     start and length\n"
                 "  --streams          list each title's size and streams under it in the table,\n"
                 "                     a line each, with the stream numbers players take (0x80)\n"
                 "  --main-only        print only the main feature of each disc, in every form\n"
                 "                     (none where it is unknown)\n"
                 "  --min-length DURATION\n"
                 "                     print only titles at least DURATION long: seconds (90,\n"
                 "                     2.5) or h:mm:ss (1:30:00), in every form\n"
                 "  --kind LIST        print only titles of these kinds, in every form: a comma-\n"
                 "                     separated list of feature, episode, playAll, duplicate,\n"
                 "                     decoy, extra (feature,episode: what a ripper wants)\n"
                 "  --quiet            keep the library's lines and the progress off standard\n"
                 "                     error; dvdtitles' own messages remain\n"
                 "  --verbose          say what a shelf's walk passes over\n"
                 "  --max-depth N      descend at most N folders below a shelf (unlimited)\n"
                 "  --library LIBRARY  read the maps through the start of this build of the\n"
                 "                     titlemap library (%s) instead of dvdtitles' own reader\n"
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
                 "10 the title map was printed, but the details of some titles could not be read,\n"
                 "11 the image file is shorter than the volume its file system records.\n"
                 "With several failures, the first one's status; 9 comes before all others, 10\n"
                 "and 11 after all others, 11 rather than 10.\n"
                 "%s"
                 "\n"
                 "Lengths are h:mm:ss.mmm. The main feature is the longest title, named only\n"
                 "when every title has its details: otherwise it is unknown, and why is said.\n"
                 "Control characters and bytes that are not UTF-8 are printed as \\xHH, in CSV\n"
                 "too, where a field that would run as a formula begins with '; --json gives\n"
                 "names exactly.\n"
                 "\n"
                 "Lines on standard error that do not begin with \"dvdtitles:\" come from the\n"
                 "library as it reads a file (such as \"ifoReadLB: ...\"); see docs/library.md.\n",
#ifdef _WIN32
                 "\n* and ? in a PATH's last component match names, as in the command prompt.",
#else
                 "",
#endif
#ifdef _WIN32
                 "titlemap.dll",
#else
                 "libtitlemap.so.1",
#endif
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
    // Keeps this default when --max-depth is not given, since CLI11 writes only to the options it
    // finds.
    std::size_t maxDepth = kUnlimitedDepth;
    // Filled in two places: parse sets details, and run sets readMap when a library was named.
    ReadOptions options;
    OutputOptions output;
    // Set by run, not by parse, and before sequenceOptions copies it into what the reading gets.
    ProblemListener say;  // what the core finds, said as it is found
    // Empty when --library was not given; run then loads nothing and leaves readMap as ReadOptions
    // has it.
    fs::path library;
    std::vector<std::string> paths;
};

// How run goes on after parse: kRun reads the PATHs, kDone ends with success because the usage
// text or the version was printed, kUsage ends with the usage status because refuse has already
// said what is wrong.
enum class Parsed { kRun, kDone, kUsage };

// Worded to follow "needs": valueProblem uses it for a missing value, and parse for a value that
// durationOf refuses, with ", not" and the value after it.
constexpr char kDurationNeeded[] = "a length: seconds (90, 2.5) or h:mm:ss (1:30:00)";
constexpr char kKindsNeeded[] = "kinds among feature, episode, playAll, duplicate, decoy, extra, parted by commas";

// "90", "2.5", "1:30", "1:30:00.5" as milliseconds, the fraction rounded;
// none for anything else.
std::optional<long long> durationOf(const std::string& text) {
    // The text is cut at its colons, so "1:30:00.5" becomes "1", "30" and "00.5".
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t colon; (colon = text.find(':', from)) != std::string::npos; from = colon + 1) {
        parts.push_back(text.substr(from, colon - from));
    }
    // The rest after the last colon is pushed even when it is empty, so parts.back() below is
    // valid for any text; an empty part is refused later by digits.
    parts.push_back(text.substr(from));
    if (parts.size() > 3) return std::nullopt;
    std::string fraction;
    // Only the last part may carry a fraction. A dot in an earlier part stays there and fails the
    // digits test, as in "1.5:00".
    if (const std::size_t dot = parts.back().find('.'); dot != std::string::npos) {
        fraction = parts.back().substr(dot + 1);
        parts.back().resize(dot);
        // "90." is refused here; ".5" is refused in the loop below, where its whole part is empty.
        if (fraction.empty()) return std::nullopt;
    }
    const auto digits = [](const std::string& part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!fraction.empty() && !digits(fraction)) return std::nullopt;
    long long seconds = 0;
    // Each turn multiplies what came before by 60: "1:30:00" goes 1, 90, 5400 seconds. The first
    // part may be 60 or more, so "90:00" is 5400 seconds too. Its limit of nine digits keeps
    // std::stoll and the sums within a long long.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Minutes and seconds after a colon in two digits each, below 60.
        if (!digits(parts[i]) || (i > 0 && parts[i].size() != 2) || parts[i].size() > 9) return std::nullopt;
        const long long value = std::stoll(parts[i]);
        if (i > 0 && value >= 60) return std::nullopt;
        seconds = seconds * 60 + value;
    }
    // Padded or cut to four digits, the fraction counts tenths of a millisecond, and adding 5
    // before dividing by 10 rounds it. "5" becomes 5000 and gives 500 ms; "0005" gives 1 ms;
    // "9996" gives 1000 ms, which carries into the next second through the sum. Digits after the
    // fourth are dropped.
    fraction = (fraction + "0000").substr(0, 4);
    return seconds * 1000 + (std::stoll(fraction) + 5) / 10;
}

// A usage error: what is wrong, in one line, and where to read more.
Parsed refuse(const std::string& what) {
    // Returns Parsed::kUsage so that parse can end with "return refuse(...)" wherever it finds
    // something wrong.
    printMessage(what);
    std::fprintf(stderr, "Try 'dvdtitles --help'.\n");
    return Parsed::kUsage;
}

// What is wrong with the options that take a value, before CLI11 reads
// them: each given once, with a value. Empty when nothing is.
std::string valueProblem(const std::vector<std::string>& arguments) {
    // One option that takes a value: its name, the words that follow "needs" in the message, and
    // how often it has been seen so far.
    struct ValueOption {
        const char* name;
        const char* needs;
        int given = 0;
    };
    ValueOption options[] = {{"--library", "a path"},
                             {"--max-depth", "a number of folders (0 or more)"},
                             {"--min-length", kDurationNeeded},
                             {"--kind", kKindsNeeded}};
    // The walk ends at "--", since what follows it is a PATH even when it looks like an option.
    for (std::size_t i = 0; i < arguments.size() && arguments[i] != "--"; ++i) {
        const std::string& argument = arguments[i];
        for (ValueOption& option : options) {
            const std::string name = option.name;
            // The "=" belongs to the prefix compared, so a longer name that merely begins with
            // this one does not match.
            const bool joined = argument.rfind(name + "=", 0) == 0;
            if (argument != name && !joined) continue;
            if (++option.given > 1) return name + " given twice";
            // "--kind=" is as long as the name and one more character, so it counts as having no
            // value; in the separate form the next argument must exist and not be empty. As empty
            // values are refused here, parse can take an empty string to mean that the option was
            // not given.
            const bool valueFollows = joined ? argument.size() > name.size() + 1
                                             : i + 1 < arguments.size() && !arguments[i + 1].empty();
            if (!valueFollows) return name + " needs " + option.needs;
        }
    }
    return {};
}

// Why CLI11 refused `arguments`, in dvdtitles' words.
std::string refusal(const CLI::App& app, const CLI::ParseError& error, const std::vector<std::string>& arguments) {
    // The value given to --max-depth in either form, kept for the message at the end. valueProblem
    // has run before, so there is at most one to find.
    std::string depth;
    for (std::size_t i = 0; i < arguments.size() && arguments[i] != "--"; ++i) {
        if (arguments[i].rfind("--max-depth=", 0) == 0) depth = arguments[i].substr(std::string("--max-depth=").size());
        if (arguments[i] == "--max-depth" && i + 1 < arguments.size()) depth = arguments[i + 1];
    }
    // CLI11 throws ExtrasError for arguments that nothing took. Since PATH takes any number of
    // plain arguments, the one to blame is looked for among those that begin with a dash.
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        for (std::size_t i = 0; i < arguments.size() && arguments[i] != "--"; ++i) {
            const std::string& argument = arguments[i];
            if (argument == "--library" || argument == "--max-depth" || argument == "--min-length" ||
                argument == "--kind") {
                // Without this step a value that begins with a dash, such as a library named "-x",
                // would be reported as an unknown option.
                ++i;  // its value
                continue;
            }
            // A lone "-" is no option and is passed over. The name is cut at "=" for the lookup,
            // while the message shows the argument as it was given.
            if (argument.size() > 1 && argument[0] == '-') {
                const std::string name = argument.substr(0, argument.find('='));
                if (app.get_option_no_throw(name) == nullptr) return argument + ": unknown option";
            }
        }
    }
    // From here on the choice rests on CLI11's own text, which names the option at fault; a change
    // of its wording would change which message is given.
    const std::string what = error.what();
    if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr && what.find("--max-depth") == std::string::npos) {
        // A flag given a value it cannot take as yes or no: "--json=maybe".
        for (std::size_t i = 0; i < arguments.size() && arguments[i] != "--"; ++i) {
            const std::size_t equals = arguments[i].find('=');
            if (arguments[i].rfind("-", 0) == 0 && equals != std::string::npos) {
                const std::string name = arguments[i].substr(0, equals);
                if (what.find(name + " ") != std::string::npos) return name + " takes no value";
            }
        }
    }
    // Covers a value that is no number as well as one that the check refuses: "--max-depth=x" ends
    // in "not x".
    if (what.find("--max-depth") != std::string::npos) {
        return "--max-depth needs a number of folders (0 or more), not " + depth;
    }
    return what;
}

// Checks run in a fixed order, and the first that fails is the one reported. Help and version are
// answered after the arguments are parsed but before they are weighed against each other: "--help
// --json --csv" prints the usage text, while "--help --kind" is refused because --kind has no
// value. The contents of `line` are for use only when kRun is returned.
Parsed parse(const std::vector<std::string>& arguments, CommandLine& line) {
    if (const std::string problem = valueProblem(arguments); !problem.empty()) return refuse(problem);
    CLI::App app("dvdtitles");
    // Called without a name, this removes CLI11's built-in help option, which would end the
    // parsing with an exception and clash with the -h,--help flag added below.
    app.set_help_flag();
    // "/d" is a folder on Windows too, never an option.
    app.allow_windows_style_options(false);
    // These and the strings below are bound to the app by reference and written during app.parse,
    // so they must live at least as long as it is used.
    bool help = false;
    bool version = false;
    bool mapOnly = false;
    std::string library;
    std::string minimumLength;
    std::string kinds;
    app.add_flag("-h,--help", help);
    app.add_flag("-V,--version", version);
    app.add_flag("--json", line.json);
    app.add_flag("--jsonl", line.jsonLines);
    app.add_flag("--csv", line.csv);
    app.add_flag("--summary", line.summary);
    app.add_flag("--map-only", mapOnly);
    app.add_flag("--chapters", line.output.chapters);
    app.add_flag("--streams", line.output.streams);
    app.add_flag("--main-only", line.output.mainOnly);
    app.add_option("--min-length", minimumLength);
    app.add_option("--kind", kinds);
    app.add_flag("--quiet", line.quiet);
    app.add_flag("--verbose", line.verbose);
    app.add_option("--max-depth", line.maxDepth)->check(CLI::NonNegativeNumber);
    app.add_option("--library", library);
    // A name without a dash makes this a positional argument; as a vector it collects every PATH,
    // in the order given.
    app.add_option("PATH", line.paths);
    // CLI11 reads "--json=0" as --json turned off: a flag takes no value at all.
    for (std::size_t i = 0; i < arguments.size() && arguments[i] != "--"; ++i) {
        const std::size_t equals = arguments[i].find('=');
        if (arguments[i].rfind("-", 0) != 0 || equals == std::string::npos) continue;
        const CLI::Option* option = app.get_option_no_throw(arguments[i].substr(0, equals));
        // Zero expected items marks a flag. "--json=1" is refused here, while "--kind=feature"
        // goes on to CLI11, as does an unknown name, which refusal reports.
        if (option != nullptr && option->get_items_expected_max() == 0) {
            return refuse(arguments[i].substr(0, equals) + " takes no value");
        }
    }
    try {
        // CLI11 takes a vector of arguments last first and consumes it from the back; passed in
        // their usual order, the PATHs would be read backwards and values would come before their
        // options.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        return refuse(refusal(app, error, arguments));
    }
    if (help) {
        printUsage(stdout);
        return Parsed::kDone;
    }
    if (version) {
        std::printf("dvdtitles %s\n", TITLEMAP_VERSION_STRING);
        return Parsed::kDone;
    }
    // The names are joined in the order of these tests, not as typed: "--json and --csv", or
    // "--json, --jsonl and --csv".
    std::vector<std::string> forms;
    if (line.json) forms.push_back("--json");
    if (line.jsonLines) forms.push_back("--jsonl");
    if (line.csv) forms.push_back("--csv");
    if (forms.size() > 1) {
        std::string named;
        for (std::size_t i = 0; i < forms.size(); ++i) {
            named += (i == 0 ? "" : i + 1 == forms.size() ? " and " : ", ") + forms[i];
        }
        return refuse(named + ": choose one form");
    }
    if (!minimumLength.empty()) {
        // A length of "0" is a value too: it counts as given in the --map-only test below, since
        // has_value is asked there and not the number.
        line.output.minimumMilliseconds = durationOf(minimumLength);
        if (!line.output.minimumMilliseconds) return refuse("--min-length needs " + std::string(kDurationNeeded) + ", not " + minimumLength);
    }
    if (!kinds.empty()) {
        std::string wrong;
        line.output.kinds = kindsNamed(kinds, wrong);
        if (!line.output.kinds) return refuse("--kind needs " + std::string(kKindsNeeded) + ", not " + wrong);
    }
    // What these show or choose by is what --map-only leaves unread.
    if (mapOnly) {
        // The first option given, in this order, is the one named. Each pair must be a bool and a
        // string, as the braced list needs one type throughout; hence has_value() for the optional
        // ones.
        for (const auto& [given, name] : {std::pair{line.output.mainOnly, "--main-only"},
                                          std::pair{line.output.minimumMilliseconds.has_value(), "--min-length"},
                                          std::pair{line.output.kinds.has_value(), "--kind"},
                                          std::pair{line.output.chapters, "--chapters"},
                                          std::pair{line.output.streams, "--streams"}}) {
            if (given) return refuse(std::string(name) + " needs the titles' details, which --map-only leaves unread");
        }
    }
    if (line.paths.empty()) return refuse("no PATH given: name a disc, an image, a device or a shelf");
    line.options.details = !mapOnly;
    // Turns the UTF-8 argument into a path of the platform's own kind; an empty one leaves
    // `line.library` empty, which run reads as no library.
    if (!library.empty()) line.library = pathOf(library);
#ifndef _WIN32
    // dlopen searches the system's folders for a name without a slash: the file named is meant.
    if (!library.empty() && !line.library.has_parent_path()) line.library = fs::path(".") / line.library;
#endif
    return Parsed::kRun;
}

// The form that the options choose.
Form formOf(const CommandLine& line) {
    // parse lets at most one of the three forms through, so the order of these tests decides
    // nothing; with none of them the plain table or plain summary is chosen.
    if (line.summary) {
        return line.json        ? Form::kJsonSummary
               : line.jsonLines ? Form::kJsonLinesSummary
               : line.csv       ? Form::kCsvSummary
                                : Form::kSummary;
    }
    return line.json ? Form::kJson : line.jsonLines ? Form::kJsonLines : line.csv ? Form::kCsv : Form::kTable;
}

// Copies what `line` holds at the time of the call, so run must have set the map reader and the
// listener before it; later changes to `line` do not reach the reading.
SequenceOptions sequenceOptions(const CommandLine& line) {
    SequenceOptions options;
    options.read = line.options;
    options.maxDepth = line.maxDepth;
    options.verbose = line.verbose;
    options.live = line.say;
    return options;
}

// The program itself, given its arguments (the program's name left out) in UTF-8.
int run(const std::vector<std::string>& arguments) {
    CommandLine line;
    const Parsed parsed = parse(arguments, line);
    // The unscoped kUsage is the exit status 2, not Parsed::kUsage.
    if (parsed != Parsed::kRun) return parsed == Parsed::kDone ? kSuccess : kUsage;

    if (!line.library.empty()) {
        std::string loadError;
        // Loaded before any PATH is looked at, so a library that cannot be used ends the run with
        // nothing read or written.
        const StartFunction loaded = loadStart(line.library, loadError);
        if (loaded == nullptr) {
            printMessage(loadError);
            return kLibraryUnusable;
        }
        // Its start takes a path: an image's information file goes into a
        // private copy, which an ending must not leave behind.
        removeCopiesOnInterrupt();
        // The reader hands start the path of a file that has one, and otherwise a private copy of
        // the file's bytes.
        line.options.readMap = libraryMapReader(guardedStart(loaded, line.quiet));
    }
    // Said as found, so that each line keeps its place among a library's
    // own and the progress line; the reader's lines are its own, unprefixed.
    line.say = [quiet = line.quiet](const Problem& problem) {
        // --quiet silences only the reader's lines; other problems are printed either way.
        if (problem.kind != kReaderLine) {
            printMessage(problem.message);
        } else if (!quiet) {
            printReaderLine(problem.message);
        }
    };

    SequenceOptions reading = sequenceOptions(line);
    // Stays 0 when the counting below is skipped; enableProgress is not called then either.
    std::size_t total = 0;
    if (!line.quiet && standardErrorIsTerminal()) {
        // The progress line counts what is to be read, which only the whole
        // walk knows: it is made once first, reading nothing, and says the
        // walks' own lines then, before any disc's, as the reading's walk
        // does not say them again.
        ReadingSequence counted(line.paths, reading);
        bool shelves = false;
        while (counted.next()) {
            // Empty shelves are left out here just as they are left out of `done` in the reading
            // loop, so that both count the same steps.
            if (counted.step() == ReadingSequence::Step::kEmptyShelf) continue;
            ++total;
            shelves = shelves || counted.step() == ReadingSequence::Step::kOnShelf;
        }
        reading.sayWalk = false;
        // Up to three PATHs that are no shelves run without a progress line; a fourth, or one disc
        // found on a shelf, turns it on.
        if (shelves || line.paths.size() > 3) enableProgress();
    }
    // A fresh sequence that walks the PATHs from the start again, as the counted one has been used
    // up.
    ReadingSequence sequence(line.paths, reading);

    const std::unique_ptr<DiscWriter> writer = makeWriter(formOf(line), line.output, line.options.details);
    std::size_t done = 0;
    while (sequence.next()) {
        if (sequence.step() == ReadingSequence::Step::kEmptyShelf) {
            clearProgress();
        } else {
            // Counted up before the reading, so the line names the disc being worked on and the
            // first one shows as 1.
            showProgress(++done, total, sequence.path());
        }
        PathRead read;
        // When read returns false this step has nothing to print or write, and the loop goes on to
        // the next.
        if (!sequence.read(read)) continue;
        // Cleared before the message and the writer's output, which would otherwise land on the
        // same line of the terminal.
        clearProgress();
        if (!read.disc) printMessage(read.failure.message);
        // The writer is given failures as well, with an empty disc and the reason, so that each
        // form can decide what to show for them.
        writer->disc(sequence.path(), read.disc, read.failure);
    }
    clearProgress();
    // Called once after the last step, even if no disc reached the writer.
    writer->finish();
    return sequence.status();
}

}  // namespace

#ifdef _WIN32
// Windows hands over the arguments in UTF-16, whatever the ANSI code page.
int wmain(int argc, wchar_t** argv) {
    removeAbandonedCopies();
    std::vector<std::string> arguments;
    // Starts at 1 to leave out the program's name, and turns each argument into UTF-8, the form
    // that run expects.
    for (int i = 1; i < argc; ++i) arguments.push_back(nameOf(fs::path(argv[i])));
    // A console is given UTF-16, whatever its code page; a pipe or a file
    // gets the UTF-8 bytes as they are.
    relayConsoleText();
    const int status = finishOutput(run(arguments));
    // Together with relayConsoleText this encloses both run and finishOutput, so that what either
    // prints, the usage text and refusals included, falls between the two calls.
    finishConsoleText();
    return status;
}
#else
int main(int argc, char** argv) {
    // Comes before anything is opened: the system gives a new file the lowest free descriptor, so
    // if standard error were closed at the start, a disc's file could become descriptor 2 and
    // messages would go to it.
    openStandardDescriptors();
    // finishOutput gets the status of the whole run and returns the one to exit with, since a
    // failure to write the output is to come before any other.
    return finishOutput(run(std::vector<std::string>(argv + 1, argv + argc)));
}
#endif
