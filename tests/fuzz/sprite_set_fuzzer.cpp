#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fuzz/fuzz_targets.h"

namespace {

std::string scratch;

void removeScratch() {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
}

}  // namespace

// The loader reads bare names from the working directory: give it one of its own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kv-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    scratch = pattern;
    std::filesystem::current_path(scratch);
    std::atexit(removeScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kv::fuzzSpriteSet(data, size);
    return 0;
}
