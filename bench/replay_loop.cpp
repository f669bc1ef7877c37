// Replays one demo over and over in one process, as a worker that checks runs does, and
// prints how many replays a second of one core makes.
//   kelvotrane_replay_bench DATA_DIR DEMO [SECONDS]   (SECONDS of CPU time, default 5)
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "machine/program.h"
#include "records/demo_file.h"
#include "testing/scripted_run.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kelvotrane_replay_bench DATA_DIR DEMO [SECONDS]\n");
        return 2;
    }
    const double seconds = argc > 3 ? std::atof(argv[3]) : 5.0;
    kv::Demo demo;
    try {
        demo = kv::readDemoFile(argv[2]);
    } catch (const kv::ProgramExit& e) {
        std::fprintf(stderr, "kelvotrane_replay_bench: %s\n", e.message.c_str());
        return 1;
    }
    kv::ScriptedRun run;
    run.presses = demo.presses;
    run.clockSeconds = demo.clockSeconds;
    if (demo.start) run.start = *demo.start;
    run.dataDir = argv[1];
    const std::clock_t start = std::clock();
    double used = 0;
    long replays = 0;
    double virtualSeconds = 0;
    while (used < seconds || replays == 0) {
        const kv::RunResult r = kv::runScripted(run);
        if (r.outcome.status != 0) {
            std::fprintf(stderr, "kelvotrane_replay_bench: %s\n", r.outcome.message.c_str());
            return 1;
        }
        virtualSeconds = static_cast<double>(r.now) / 1e9;
        ++replays;
        used = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    }
    std::printf(
        "replay loop: %ld replays in %.2f s of CPU: %.1f replays a second, %.0f times "
        "real time\n",
        replays, used, replays / used, virtualSeconds * replays / used);
    return 0;
}
