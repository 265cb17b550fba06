// The page's one call into the core: a PATH of the worker's file system
// (a mounted image, or a folder of mounted files) to the disc's object, as
// `dvdtitles --json` gives it, and the lines that dvdtitles would print for
// it on standard error.
#include <string>

#include <emscripten/emscripten.h>
#include <nlohmann/json.hpp>

#include "disc/json.h"
#include "disc/read.h"

namespace {

// Kept until the next call, so that the caller copies it out before then.
std::string lastRead;

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE const char* dvdtitles_web_read(const char* path) {
    const PathRead read = readPath(path, ReadOptions{});
    nlohmann::ordered_json problems = nlohmann::ordered_json::array();
    for (const Problem& problem : read.problems) {
        problems.push_back({{"kind", problem.kind}, {"message", problem.message}});
    }
    const nlohmann::ordered_json result = {{"disc", discObject(path, read.disc, read.failure)},
                                           {"problems", std::move(problems)}};
    lastRead = jsonText(result, -1);
    return lastRead.c_str();
}
