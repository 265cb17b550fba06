// One call of start beside its floor: open, exactly the seeks and reads that
// the file's layout requires, into static buffers, and close. The two are
// timed in turn within every iteration, so that both see the same machine;
// the counter "ratio" is start's time over the floor's. And dvdtitles'
// reading of a disc folder with its titles' details beside its map alone,
// timed the same way: "ratio" is the details' time over the map's; and the
// titles' kinds of 99 titles of 999 cells beside a copy of their cells.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ifo_builder.h"
#include "disc/kinds.h"
#include "disc/read.h"
#include "common/platform_io.h"
#include "smoke.h"
#include "titlemap.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Case {
    std::string path;
    std::vector<TableRead> tables;
};

uint8_t floorBuffer[1 << 20];

// What no reader of this file can do without.
bool floorRead(const Case& disc) {
    const int fd = platformOpenForReading(disc.path.c_str());
    if (fd < 0) return false;
    bool read = platformSeek(fd, 0) == 0 && platformRead(fd, floorBuffer, 2048) > 0;
    for (const TableRead& table : disc.tables) {
        const auto position = static_cast<int64_t>(table.position);
        read = platformSeek(fd, position) == position && platformRead(fd, floorBuffer, 2048) > 0 && read;
        if (table.bufferSize > 2048) {
            read = platformSeek(fd, position) == position &&
                   platformRead(fd, floorBuffer, static_cast<int>(table.bufferSize)) > 0 && read;
        }
    }
    platformClose(fd);
    return read;
}

void startBesideFloor(benchmark::State& state, const Case& disc) {
    for (const TableRead& table : disc.tables) {
        if (table.bufferSize > sizeof floorBuffer) {
            state.SkipWithError("a table larger than the floor's buffer");
            return;
        }
    }
    Clock::duration startTime{}, floorTime{};
    bool startFirst = true;
    for (auto _ : state) {
        TitleMapEntry* map = nullptr;
        Clock::duration thisStart{};
        // Alternating the order spares either one the colder cache.
        for (int turn = 0; turn < 2; ++turn) {
            const auto begin = Clock::now();
            if ((turn == 0) == startFirst) {
                benchmark::DoNotOptimize(start(disc.path.c_str(), &map));
                thisStart = Clock::now() - begin;
            } else {
                benchmark::DoNotOptimize(floorRead(disc));
                floorTime += Clock::now() - begin;
            }
        }
        startFirst = !startFirst;
        startTime += thisStart;
        if (map == nullptr) {
            state.SkipWithError("start failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(thisStart).count());
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["start_us"] = std::chrono::duration<double, std::micro>(startTime).count() / iterations;
    state.counters["floor_us"] = std::chrono::duration<double, std::micro>(floorTime).count() / iterations;
    state.counters["ratio"] = static_cast<double>(startTime.count()) / static_cast<double>(floorTime.count());
    state.SetItemsProcessed(state.iterations());  // calls of start per second
}

// dvdtitles reading `folder`: with its details, and its map alone.
void detailsBesideMap(benchmark::State& state, const std::string& folder) {
    Clock::duration detailsTime{}, mapTime{};
    bool detailsFirst = true;
    for (auto _ : state) {
        Clock::duration thisDetails{};
        bool read = true;
        for (int turn = 0; turn < 2; ++turn) {
            const bool details = (turn == 0) == detailsFirst;
            ReadOptions options;
            options.details = details;
            const auto begin = Clock::now();
            const std::optional<DiscResult> disc = readPath(folder, options).disc;
            const Clock::duration took = Clock::now() - begin;
            read = read && disc && (!details || disc->mainTitleReason != nullptr);
            (details ? thisDetails : mapTime) += took;
        }
        detailsFirst = !detailsFirst;
        detailsTime += thisDetails;
        if (!read) {
            state.SkipWithError("the disc could not be read");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(thisDetails).count());
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["details_us"] = std::chrono::duration<double, std::micro>(detailsTime).count() / iterations;
    state.counters["map_us"] = std::chrono::duration<double, std::micro>(mapTime).count() / iterations;
    state.counters["ratio"] = static_cast<double>(detailsTime.count()) / static_cast<double>(mapTime.count());
}

// 99 titles of 999 cells: the first plays them in order, 49 play them from
// another cell on (decoys), 49 as the first does (duplicates). Each
// iteration classifies them, beside one pass that copies their cells, the
// least any classification reads.
struct ManyCells {
    std::vector<TitleMapEntry> rows;
    std::vector<titlesets::TitleResult> details;
};

ManyCells manyCells() {
    ManyCells disc;
    std::vector<titlesets::Cell> film;
    for (int n = 0; n < 999; ++n) {
        titlesets::Cell cell;
        cell.vobId = n / 250 + 1;
        cell.cellId = n % 250 + 1;
        cell.firstSector = static_cast<uint32_t>(n) * 100;
        cell.lastSector = cell.firstSector + 99;
        cell.time.seconds = 7;
        cell.program = n + 1;
        film.push_back(cell);
    }
    for (int title = 1; title <= 99; ++title) {
        disc.rows.push_back({1, title});
        titlesets::TitleResult result;
        result.title = {1, title};
        result.known = true;
        result.details.cells = film;
        if (title >= 2 && title <= 50) {
            std::rotate(result.details.cells.begin(), result.details.cells.begin() + title * 10 + 1, result.details.cells.end());
        }
        result.details.length.hours = 1;
        result.details.length.minutes = 56;
        result.details.length.seconds = 33;
        result.details.chains.push_back({title, {}, {}});
        disc.details.push_back(std::move(result));
    }
    return disc;
}

void classifyBesideCopy(benchmark::State& state) {
    const ManyCells disc = manyCells();
    Clock::duration classifyTime{}, copyTime{};
    for (auto _ : state) {
        auto begin = Clock::now();
        std::vector<titlesets::Cell> copied;
        for (const titlesets::TitleResult& title : disc.details) {
            copied.insert(copied.end(), title.details.cells.begin(), title.details.cells.end());
        }
        benchmark::DoNotOptimize(copied.data());
        copyTime += Clock::now() - begin;
        begin = Clock::now();
        const Kinds kinds = classifyTitles(disc.rows, disc.details, titlesets::Navigation{}, "");
        const Clock::duration took = Clock::now() - begin;
        classifyTime += took;
        if (kinds.mainTitle != 1) {
            state.SkipWithError("the classification is not the expected one");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["classify_us"] = std::chrono::duration<double, std::micro>(classifyTime).count() / iterations;
    state.counters["copy_us"] = std::chrono::duration<double, std::micro>(copyTime).count() / iterations;
    state.counters["ratio"] = static_cast<double>(classifyTime.count()) / static_cast<double>(copyTime.count());
}

Case caseFor(const std::string& path) { return {path, tableReads(readFileBytes(path))}; }

std::vector<std::pair<int, int>> numbered(int count) {
    std::vector<std::pair<int, int>> rows;
    for (int i = 0; i < count; ++i) rows.emplace_back(1 + i / 99, 1 + i % 99);
    return rows;
}

// The video manager of the real discs with the most bytes.
std::string largestFixture() {
    std::string largest;
    std::uintmax_t most = 0;
    std::error_code error;
    for (const auto& disc : fs::directory_iterator(TITLEMAP_FIXTURES_DIR, error)) {
        const fs::path file = disc.path() / "VIDEO_TS" / "VIDEO_TS.IFO";
        const std::uintmax_t size = fs::file_size(file, error);
        if (!error && size > most) {
            most = size;
            largest = file.string();
        }
    }
    return largest;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::unique_ptr<TempFile>> made;
    const auto keep = [&](const IfoImage& image) {
        made.push_back(std::make_unique<TempFile>(image.write("bench")));
        return std::string(made.back()->path());
    };

    IfoImage titles512 = IfoImage::videoManager();
    titles512.table(0xC4, 1, titleTable(numbered(512)));
    IfoImage titles171 = IfoImage::videoManager();
    titles171.table(0xC4, 1, titleTable(numbered(171)));
    const IfoImage titleSet = titleSetWithEveryTable(1000);
    const std::string largest = largestFixture();

    std::vector<std::pair<std::string, Case>> cases;
    cases.emplace_back("sample", caseFor(TITLEMAP_SAMPLE_DIR "/VIDEO_TS/VIDEO_TS.IFO"));
    if (!largest.empty()) cases.emplace_back("largest_fixture", caseFor(largest));
    cases.emplace_back("titles_512", caseFor(keep(titles512)));
    cases.emplace_back("titles_171_read_twice", caseFor(keep(titles171)));
    cases.emplace_back("title_set_eight_tables", caseFor(keep(titleSet)));
    // The repetitions set here would override --benchmark_repetitions.
    const bool smoke = takeSmokeOption(argc, argv);
    std::vector<benchmark::internal::Benchmark*> runs;
    for (const auto& [name, disc] : cases) {
        runs.push_back(benchmark::RegisterBenchmark(name.c_str(), startBesideFloor, disc));
    }
    // Three title sets, each table in one block, and no menus: the real
    // disc where the details' reads differ most from the map's and nothing else does.
    const std::string threeSets = std::string(TITLEMAP_FIXTURES_DIR) + "/three-sets";
    const bool detailsDisc = fs::exists(fs::path(threeSets) / "VIDEO_TS" / "VTS_03_0.IFO");
    if (detailsDisc) {
        runs.push_back(benchmark::RegisterBenchmark("dvdtitles_details_beside_map/three-sets", detailsBesideMap,
                                                    threeSets));
    }
    runs.push_back(benchmark::RegisterBenchmark("kinds_99_titles_of_999_cells_beside_copy", classifyBesideCopy));
    for (benchmark::internal::Benchmark* run : runs) {
        run->UseManualTime();
        if (smoke) {
            run->Iterations(20);
        } else {
            run->Repetitions(9)->ReportAggregatesOnly(true)->MinTime(0.2);
        }
    }
    // A case that cannot run here is left out and named, in the form test.sh lists.
    if (largest.empty()) {
        std::printf("SKIPPED largest_fixture: no real discs at %s\n", TITLEMAP_FIXTURES_DIR);
    } else {
        std::printf("largest fixture: %s\n", largest.c_str());
    }
    if (!detailsDisc) {
        std::printf("SKIPPED dvdtitles_details_beside_map/three-sets: no real disc at %s\n", threeSets.c_str());
    }
    std::fflush(stdout);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
