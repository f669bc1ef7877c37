/*
 * Hands each libFuzzer input to fuzzScoreTable; broken rules abort.
 */
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kv::fuzzScoreTable(data, size);
    return 0;
}
