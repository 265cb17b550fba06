// dvdtitles reading a shelf of disc images, beside its floor. A shelf of
// kShelfSize sparse images, each the sample disc's VIDEO_TS folder as the
// image builder lays it out (UDF beside ISO 9660), is made once per run
// under the build tree. A shelf run is what dvdtitles SHELF does, through
// the same parts, the disc core's: the walk, every
// image's map (and, unless --map-only, its titles' details), and the table
// printed on standard output, which points at the null device. The floor
// opens each image, makes exactly the reads that the image reader makes to
// find VIDEO_TS/VIDEO_TS.IFO (recorded once per image), and closes it.
// Both are timed in turn within every iteration; the counters are per disc
// and "ratio" is the shelf run's time over the floor's.
//
// Two shelves hold no disc, only what a walk must pass through: 20,000 small
// files that are no disc (covers, texts), and a folder 1,000 levels deep.
// There the shelf run is the walk alone, and its floor a plain walk of the
// same tree (each folder listed once, each entry's type looked up); the
// counters are per entry.
#include <benchmark/benchmark.h>
#include <ext/stdio_filebuf.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "disc/details.h"
#include "disc/read.h"
#include "disc/sequence.h"
#include "disc/shelf.h"
#include "disc/system.h"
#include "discimage/discimage.h"
#include "image_builder.h"
#include "dvdtitles/messages.h"
#include "dvdtitles/output.h"
#include "smoke.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kShelfSize = 300;
constexpr int kLooseFiles = 20000;
constexpr int kLevels = 1000;

struct ImageRead {
    std::uint64_t position;
    std::size_t count;
};

unsigned char floorBuffer[1 << 20];

struct ShelfImage {
    std::string path;
    std::vector<ImageRead> findingReads;  // what finding VIDEO_TS/VIDEO_TS.IFO reads
};

struct Shelf {
    std::string folder;
    std::vector<ShelfImage> images;
};

// The shelf's folder, removed with everything in it at the end of the run.
class ShelfFolder {
public:
    ShelfFolder() {
        fs::create_directories(TITLEMAP_BENCH_WORK_DIR);
        std::string pattern = std::string(TITLEMAP_BENCH_WORK_DIR) + "/shelf-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ShelfFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    ShelfFolder(const ShelfFolder&) = delete;
    ShelfFolder& operator=(const ShelfFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::vector<ImageRead> readsOfFinding(const std::string& image) {
    ImageOrDevice source(image);
    std::vector<ImageRead> reads;
    discimage::DiscImage disc([&](std::uint64_t position, void* buffer, std::size_t count) {
        reads.push_back({position, count});
        return source.readAt(position, buffer, count);
    });
    if (!source.isOpen() || disc.find({kVideoFolder, kVideoManagerFile}).outcome != discimage::Outcome::kFound) {
        return {};
    }
    for (const ImageRead& read : reads) {
        if (read.count > sizeof floorBuffer) return {};
    }
    return reads;
}

std::optional<Shelf> makeShelf(const std::string& folder) {
    const BuiltImage image = buildImage(filesOf(TITLEMAP_SAMPLE_DIR "/VIDEO_TS", kVideoFolder));
    Shelf shelf{folder, {}};
    for (int i = 1; i <= kShelfSize; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/disc_%03d.iso", i);
        ShelfImage made{folder + name, {}};
        image.write(made.path);
        made.findingReads = readsOfFinding(made.path);
        if (made.findingReads.empty()) return std::nullopt;
        shelf.images.push_back(std::move(made));
    }
    return shelf;
}

// What no reader of these images can do without: open each, find its
// VIDEO_TS.IFO by the image reader's own reads, close it.
bool floorRead(const Shelf& shelf) {
    bool read = true;
    for (const ShelfImage& image : shelf.images) {
        ImageOrDevice source(image.path);
        if (!source.isOpen()) return false;
        for (const ImageRead& at : image.findingReads) {
            read = source.readAt(at.position, floorBuffer, at.count) > 0 && read;
        }
    }
    return read;
}

// dvdtitles SHELF, without its command line: the exit status it would give,
// and in `discs` how many discs it printed (a shelf that holds none is
// printed as such, and not counted).
int readShelf(const std::string& shelf, const ReadOptions& options, std::size_t& discs) {
    discs = 0;
    const std::unique_ptr<DiscWriter> writer = makeWriter(Form::kTable, {}, options.details);
    SequenceOptions sequenceOptions;
    sequenceOptions.read = options;
    sequenceOptions.live = [](const Problem& problem) { printMessage(problem.message); };
    ReadingSequence sequence({shelf}, sequenceOptions);
    while (sequence.next()) {
        PathRead read;
        if (!sequence.read(read)) continue;
        if (!read.disc) printMessage(read.failure.message);
        writer->disc(sequence.path(), read.disc, read.failure);
        if (sequence.step() != ReadingSequence::Step::kEmptyShelf) ++discs;
    }
    writer->finish();
    return finishOutput(sequence.status());
}

// A folder of entries that are no disc, and how many a walk meets in it.
struct Tree {
    std::string folder;
    std::size_t entries = 0;
};

std::optional<Tree> makeLooseFiles(const std::string& folder) {
    Tree tree{folder + "/loose", 0};
    fs::create_directories(tree.folder);
    for (int i = 0; i < kLooseFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/note_%05d.txt", i);
        std::FILE* file = std::fopen((tree.folder + name).c_str(), "wb");
        if (file == nullptr) return std::nullopt;
        std::fputs("not a disc", file);
        std::fclose(file);
        ++tree.entries;
    }
    return tree;
}

std::optional<Tree> makeDeepFolder(const std::string& folder) {
    Tree tree{folder + "/deep", 0};
    std::string path = tree.folder;
    std::error_code failed;
    fs::create_directory(path, failed);
    for (int level = 0; level < kLevels && !failed; ++level) {
        path += "/d";
        fs::create_directory(path, failed);
    }
    if (failed) {
        std::fprintf(stderr, "bench_shelf: %s: %s\n", path.c_str(), failed.message().c_str());
        return std::nullopt;
    }
    std::FILE* file = std::fopen((path + "/notes.txt").c_str(), "wb");
    if (file == nullptr) return std::nullopt;
    std::fclose(file);
    tree.entries = kLevels + 1;
    return tree;
}

// The plain walk: each folder listed once, each entry's type looked up,
// folders descended into; the entries met.
std::size_t plainWalk(const std::string& root) {
    std::size_t entries = 0;
    std::vector<fs::path> folders{fs::path(root)};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::error_code failed;
        for (fs::directory_iterator listing(folder, failed); !failed && listing != fs::directory_iterator();
             listing.increment(failed)) {
            std::error_code typeFailed;
            if (listing->is_directory(typeFailed)) folders.push_back(listing->path());
            ++entries;
        }
    }
    return entries;
}

void walkBesidePlainWalk(benchmark::State& state, const Tree* tree) {
    Clock::duration walkTime{}, plainTime{};
    bool walkFirst = true;
    for (auto _ : state) {
        Clock::duration thisWalk{};
        int status = kSuccess;
        std::size_t discs = 0;
        std::size_t met = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const auto begin = Clock::now();
            if ((turn == 0) == walkFirst) {
                status = readShelf(tree->folder, ReadOptions{}, discs);
                thisWalk = Clock::now() - begin;
            } else {
                met = plainWalk(tree->folder);
                plainTime += Clock::now() - begin;
            }
        }
        walkFirst = !walkFirst;
        walkTime += thisWalk;
        // A shelf that holds no disc is status 4.
        if (status != kNoVideoManager || discs != 0 || met != tree->entries) {
            state.SkipWithError(("the walk gave exit status " + std::to_string(status) + " and " + std::to_string(discs) +
                                 " discs; the plain walk met " + std::to_string(met) + " entries")
                                    .c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(thisWalk).count());
    }
    const double entries = static_cast<double>(state.iterations()) * static_cast<double>(tree->entries);
    state.counters["entry_us"] = std::chrono::duration<double, std::micro>(walkTime).count() / entries;
    state.counters["plain_entry_us"] = std::chrono::duration<double, std::micro>(plainTime).count() / entries;
    state.counters["ratio"] = static_cast<double>(walkTime.count()) / static_cast<double>(plainTime.count());
    state.SetItemsProcessed(static_cast<std::int64_t>(entries));  // entries per second
}

void shelfBesideFloor(benchmark::State& state, const Shelf* shelf, bool details) {
    ReadOptions options;
    options.details = details;
    Clock::duration shelfTime{}, floorTime{};
    bool shelfFirst = true;
    for (auto _ : state) {
        Clock::duration thisShelf{};
        int status = kSuccess;
        std::size_t discs = 0;
        bool floorDone = true;
        // Alternating the order spares either one the colder cache.
        for (int turn = 0; turn < 2; ++turn) {
            const auto begin = Clock::now();
            if ((turn == 0) == shelfFirst) {
                status = readShelf(shelf->folder, options, discs);
                thisShelf = Clock::now() - begin;
            } else {
                floorDone = floorRead(*shelf);
                floorTime += Clock::now() - begin;
            }
        }
        shelfFirst = !shelfFirst;
        shelfTime += thisShelf;
        if (status != kSuccess || discs != shelf->images.size()) {
            state.SkipWithError(("the shelf gave exit status " + std::to_string(status) + " and " +
                                 std::to_string(discs) + " discs").c_str());
            return;
        }
        if (!floorDone) {
            state.SkipWithError("the floor's reads failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(thisShelf).count());
    }
    const double discs = static_cast<double>(state.iterations()) * static_cast<double>(shelf->images.size());
    state.counters["disc_us"] = std::chrono::duration<double, std::micro>(shelfTime).count() / discs;
    state.counters["floor_disc_us"] = std::chrono::duration<double, std::micro>(floorTime).count() / discs;
    state.counters["ratio"] = static_cast<double>(shelfTime.count()) / static_cast<double>(floorTime.count());
    state.SetItemsProcessed(static_cast<std::int64_t>(discs));  // discs per second
}

}  // namespace

int main(int argc, char** argv) {
    const ShelfFolder folder;
    if (folder.path().empty()) {
        std::perror("bench_shelf: cannot make the shelf's folder under " TITLEMAP_BENCH_WORK_DIR);
        return 1;
    }
    // Three shelves side by side, so that no walk meets another's entries.
    fs::create_directories(folder.path() + "/images");
    const std::optional<Shelf> shelf = makeShelf(folder.path() + "/images");
    if (!shelf) {
        std::fprintf(stderr, "bench_shelf: the image reader does not find VIDEO_TS.IFO in a built image "
                             "within the floor's buffer\n");
        return 1;
    }
    const std::optional<Tree> loose = makeLooseFiles(folder.path());
    const std::optional<Tree> deep = makeDeepFolder(folder.path());
    if (!loose || !deep) {
        std::fprintf(stderr, "bench_shelf: cannot make the shelves without discs under %s\n", folder.path().c_str());
        return 1;
    }
    std::size_t bytes = 0;
    for (const ImageRead& read : shelf->images.front().findingReads) bytes += read.count;
    std::printf("shelf: %d images at %s; the floor's reads for each: %zu, %zu bytes\n", kShelfSize,
                shelf->folder.c_str(), shelf->images.front().findingReads.size(), bytes);

    // The repetitions set here would override --benchmark_repetitions.
    const bool smoke = takeSmokeOption(argc, argv);
    for (const auto& [name, details] : {std::pair{"shelf_300_details", true}, std::pair{"shelf_300_map_only", false}}) {
        benchmark::internal::Benchmark* run =
            benchmark::RegisterBenchmark(name, shelfBesideFloor, &*shelf, details);
        run->UseManualTime()->Unit(benchmark::kMillisecond);
        if (smoke) {
            run->Iterations(3);
        } else {
            run->Repetitions(9)->ReportAggregatesOnly(true)->MinTime(0.5);
        }
    }
    for (const auto& [name, tree] : {std::pair{"walk_20000_loose_files", &*loose}, std::pair{"walk_1000_levels", &*deep}}) {
        benchmark::internal::Benchmark* run = benchmark::RegisterBenchmark(name, walkBesidePlainWalk, tree);
        run->UseManualTime()->Unit(benchmark::kMillisecond);
        if (smoke) {
            run->Iterations(3);
        } else {
            run->Repetitions(9)->ReportAggregatesOnly(true)->MinTime(0.5);
        }
    }
    std::fflush(stdout);

    // dvdtitles' output goes to the null device, the report to what standard
    // output was.
    const int reportFd = dup(STDOUT_FILENO);
    const int nullFd = open("/dev/null", O_WRONLY);
    if (reportFd < 0 || nullFd < 0 || dup2(nullFd, STDOUT_FILENO) < 0) {
        std::perror("bench_shelf: cannot send standard output to /dev/null");
        return 1;
    }
    close(nullFd);
    __gnu_cxx::stdio_filebuf<char> reportBuffer(reportFd, std::ios::out);
    std::ostream report(&reportBuffer);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Colour only where the report reaches a terminal, as Google Benchmark's own choice does.
    benchmark::ConsoleReporter console(isatty(reportFd) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                        : benchmark::ConsoleReporter::OO_Tabular);
    console.SetOutputStream(&report);
    console.SetErrorStream(&report);
    benchmark::RunSpecifiedBenchmarks(&console);
    benchmark::Shutdown();
    report.flush();
    return 0;
}
