// --smoke, which every benchmark here takes: a few iterations of each case,
// to show that every case runs, without measuring.
#ifndef TITLEMAP_BENCH_SMOKE_H
#define TITLEMAP_BENCH_SMOKE_H

#include <string>

// Whether the arguments hold --smoke, which is taken out of them, so that
// Google Benchmark sees only its own.
inline bool takeSmokeOption(int& argc, char** argv) {
    bool smoke = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--smoke") {
            smoke = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return smoke;
}

#endif
