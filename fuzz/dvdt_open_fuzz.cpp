// Fuzzes libdvdtitles' dvdt_open_reader on a disc image held in memory,
// read through the reader's callback from the builder's sparse pieces, so
// that no file is made for an input. The image is read whole and as its
// map alone; besides crashes, bad accesses and leaks the target stops on
// any break of the open's contract as the typed calls show it
// (dvdt_open_check.h). The JSON and the printed forms of the same discs
// are fuzz_dvdt_forms' (dvdt_forms_fuzz.cpp), so that this target spends
// its time on the reading.
#include <cstddef>
#include <cstdint>

#include "dvdt_open_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzDvdtOpen(data, size, nullptr);
    return 0;
}
