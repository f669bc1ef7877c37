// Sprite compiler: turns text art files into the .SET and .GRH memory-image files the game
// loads. `spritec OUTDIR ART...` writes STEM.SET and STEM.GRH for each ART named STEM.txt;
// `spritec --check DATADIR ART...` writes nothing and fails when a file in DATADIR differs
// from what the art makes.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sprite_art.h"

namespace {

namespace fs = std::filesystem;
using kv::art::ArtError;

// One file the compiler makes in memory: where it belongs and the exact bytes it must hold, so
// that writing and checking work from the same result.
struct Output {
    std::string path;
    std::vector<std::uint8_t> bytes;
};

// Both files come from one parse of the art, and nothing is written here. An ArtError from either
// half therefore leaves before main has touched the pair. For `art/SHIP.txt` and directory `data`
// the paths are `data/SHIP.SET` and `data/SHIP.GRH`.
std::vector<Output> compile(const std::string& artPath, const fs::path& dir) {
    const std::string stem = fs::path(artPath).stem().string();
    const kv::art::SpriteArt art = kv::art::parseArt(kv::art::readText(artPath), artPath);
    return {{(dir / (stem + ".SET")).string(), kv::art::memoryImage(kv::art::setData(art))},
            {(dir / (stem + ".GRH")).string(), kv::art::memoryImage(kv::art::grhData(art))}};
}

int usage() {
    std::fprintf(stderr,
                 "usage: spritec OUTDIR ART.txt...\n"
                 "       spritec --check DATADIR ART.txt...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool check = !args.empty() && args[0] == "--check";
    // Dropping the flag gives both modes the same layout: args[0] is the directory and the art
    // files start at args[1].
    if (check) args.erase(args.begin());
    if (args.size() < 2) return usage();
    const fs::path dir = args[0];
    int mismatches = 0;
    try {
        for (std::size_t i = 1; i < args.size(); ++i) {
            for (const Output& out : compile(args[i], dir)) {
                if (!check) {
                    kv::art::writeBinary(out.path, out.bytes);
                    continue;
                }
                std::vector<std::uint8_t> committed;
                // This inner catch turns a failed read into a counted mismatch, so one run reports
                // on the remaining files too; an ArtError from compile goes to the outer catch and
                // ends the run.
                try {
                    committed = kv::art::readBinary(out.path);
                } catch (const ArtError&) {
                    std::fprintf(stderr,
                                 "spritec: %s is missing; rebuild with the sprites target\n",
                                 out.path.c_str());
                    ++mismatches;
                    continue;
                }
                if (committed != out.bytes) {
                    std::fprintf(
                        stderr,
                        "spritec: %s differs from what %s makes; rebuild with the sprites target\n",
                        out.path.c_str(), args[i].c_str());
                    ++mismatches;
                }
            }
        }
    } catch (const ArtError& e) {
        std::fprintf(stderr, "spritec: %s\n", e.what());
        return 1;
    }
    if (check) {
        // Each art file makes two outputs and args[0] is the directory, so three art files give 2
        // * (4 - 1) = 6.
        std::printf("%zu sprite files checked, %d differ\n", 2 * (args.size() - 1), mismatches);
    }
    return mismatches == 0 ? 0 : 1;
}
