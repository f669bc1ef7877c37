#include <cstdio>
#include <cstring>
#include <string>

#include "app/run_game.h"
#include "platform/headless_backend.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
    kv::HeadlessBackend headless;
    kv::Machine& m = kv::machine();
    m.backend = &headless;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kelvotrane %s\n", KV_VERSION);
            return 0;
        }
    }
    const kv::RunOutcome outcome = kv::runGame();
    if (outcome.status != 0) std::fprintf(stderr, "kelvotrane: %s\n", outcome.message.c_str());
    return outcome.status;
}
