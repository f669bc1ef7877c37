// Plays whole games by itself, headless, and writes the demo of the run: the demos the
// benchmarks replay are made with it.
//   autoplay DATA_DIR OUT.demo [GAMES]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "autopilot.h"
#include "machine/machine.h"
#include "testing/scripted_run.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: autoplay DATA_DIR OUT.demo [GAMES]\n");
        return 2;
    }
    kv::Autoplayer player(argc > 3 ? std::atoi(argv[3]) : 1);
    kv::ScriptedRun run;
    run.dataDir = argv[1];
    run.inputs = &player;
    run.record = true;
    run.clockSeconds = 36000;
    run.frames = 200000;  // a safety net: a game that never ends
    const kv::RunResult r = kv::runScripted(run);
    if (r.outcome.status != 0) {
        std::fprintf(stderr, "autoplay: %s\n", r.outcome.message.c_str());
        return 1;
    }
    std::ofstream out(argv[2]);
    out << r.demo;
    if (!out.flush()) {
        std::fprintf(stderr, "autoplay: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("autoplay: %llu frames, score %.0f, level %.0f\n",
                static_cast<unsigned long long>(r.frames), r.state.score, r.state.level);
    return 0;
}
