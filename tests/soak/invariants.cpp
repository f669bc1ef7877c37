#include "soak/invariants.h"

#include <cmath>
#include <sstream>

namespace kv {

namespace {

// Names are put together only for a rule that broke: the soak checks every frame.
class Rules {
  public:
    // value within [low, high] and a whole number; the name with up to two indices
    void range(const char* name, float value, double low, double high, int i = -1, int j = -1,
               const char* note = "") {
        if ((value >= low && value <= high) && value == std::floor(value)) return;
        std::ostringstream line;
        line << name;
        if (i >= 0) line << "[" << i << "]";
        if (j >= 0) line << "[" << j << "]";
        line << note << " is " << value << ", outside " << low << " to " << high;
        broken_.push_back(line.str());
    }
    void holds(bool ok, const char* what, int i = -1) {
        if (ok) return;
        std::ostringstream line;
        line << what;
        if (i >= 0) line << "[" << i << "]";
        broken_.push_back(line.str());
    }
    void holds(bool ok, const std::string& what) {
        if (!ok) broken_.push_back(what);
    }
    std::vector<std::string> take() { return std::move(broken_); }

  private:
    std::vector<std::string> broken_;
};

float startingX(int row, int column) {
    return 30.0f * column + (row == 2 ? 15.0f : 0.0f);
}

}  // namespace

bool starFieldSetUp(const GameState& g) {
    for (int s = 1; s <= 50; ++s)
        if (g.starX[s] != 0 || g.starY[s] != 0 || g.starSpeed[s] != 0) return true;
    return false;
}

std::vector<std::string> brokenInvariants(const GameState& g) {
    Rules r;
    // A move handler served between the glide's bound test and its step moves the ship one
    // pixel, and the glide then one more: one past either bound.
    r.range("shipX", g.shipX, 25, 313);
    r.holds(g.shipY == 150, "shipY is not 150");
    r.holds(g.shipDir == 0 || g.shipDir == 1 || g.shipDir == 2, "shipDir is not 0, 1 or 2");
    r.holds(g.hitCol == 0, "hitCol is not 0 between collision scans");
    r.range("shipsLeft", g.shipsLeft, 0, 2);
    r.holds(g.shotsPerShip == 50, "shotsPerShip is not 50");
    r.range("shotsFired", g.shotsFired, 0, 50);
    r.range("emptyGunFrames", g.emptyGunFrames, 0, 100);
    r.range("fuel", g.fuel, -1, 2000);
    r.range("kills", g.kills, 0, 27);
    r.range("level", g.level, 1, 1e30);
    r.holds(g.delayBase == 5000 - 750 * (g.level - 1), "delayBase does not match the level");
    r.range("score", g.score, 0, 1e30);
    r.holds(g.driftDx == 1 || g.driftDx == -1, "driftDx is not +1 or -1");
    r.range("driftFrames", g.driftFrames, 0, 24);

    // A destroyed alien is parked at -50 and then drifts with the rest, at most 25 to either
    // side, so it stays below 0; a live one stays within its drift of its starting x. Every
    // kill of the wave parks one.
    int parked = 0;
    for (int row = 1; row <= 3; ++row) {
        r.range("rowY", g.rowY[row], 20, 150, row);
        for (int c = 1; c <= 9; ++c) {
            const float x = g.alienX[row][c];
            if (x < 0) {
                ++parked;
                r.range("alienX", x, -75, -25, row, c, " (parked)");
            } else {
                r.range("alienX", x, startingX(row, c) - 1, startingX(row, c) + 25, row, c,
                        " (live)");
            }
        }
    }
    if (static_cast<float>(parked) != g.kills) {
        std::ostringstream count;
        count << parked << " aliens parked but kills is " << g.kills;
        r.holds(false, count.str());
    }

    for (int b = 1; b <= 3; ++b) {
        r.range("bombY", g.bombY[b], 20, 150, b);
        if (std::fmod(g.bombY[b], 2.0f) != 0)
            r.holds(false, "bombY[" + std::to_string(b) + "] is odd");
    }

    if (starFieldSetUp(g)) {
        for (int s = 1; s <= 50; ++s) {
            r.range("starX", g.starX[s], 1, 318, s);
            r.range("starY", g.starY[s], 1, 199, s);
            r.range("starSpeed", g.starSpeed[s], 1, 15, s);
            const bool neverDrawn = g.starPrevX[s] == 0 && g.starPrevY[s] == 0;
            const bool inWindow = g.starPrevX[s] >= 23 && g.starPrevX[s] <= 318 &&
                                  g.starPrevY[s] >= 15 && g.starPrevY[s] <= 159;
            if (!neverDrawn && !inWindow)
                r.holds(false, "starPrev[" + std::to_string(s) + "] is outside the window");
        }
    }

    // Element 0 is never written, but for the shots': a respawn served inside a fire, after
    // its count and before its entry, clears the count the entry is written at. Shot entries
    // above 50 are never used.
    bool zeros = g.rowY[0] == 0 && g.prevRowY[0] == 0 && g.bombX[0] == 0 && g.bombY[0] == 0 &&
                 g.starX[0] == 0 && g.starY[0] == 0 && g.starSpeed[0] == 0 && g.starPrevX[0] == 0 &&
                 g.starPrevY[0] == 0;
    for (int c = 0; c < 10; ++c) zeros = zeros && g.alienX[0][c] == 0;
    for (int row = 0; row < 4; ++row) zeros = zeros && g.alienX[row][0] == 0;
    for (int i = 51; i <= 100; ++i) zeros = zeros && g.shotX[i] == 0 && g.shotY[i] == 0;
    r.holds(zeros, "an element the game never writes is not 0");
    return r.take();
}

}  // namespace kv
