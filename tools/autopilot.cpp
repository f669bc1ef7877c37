#include "autopilot.h"

#include <algorithm>
#include <cmath>

#include "records/demo_file.h"

namespace kv {

namespace {

bool live(float x) {
    return x >= 0;
}

// Where an alien's x will be after `frames` frames of drift, reversals included.
float driftedX(const GameState& g, float x, int frames) {
    float dx = g.driftDx;
    int count = static_cast<int>(g.driftFrames);
    for (int i = 0; i < frames; ++i) {
        x += dx;
        if (++count == 25) {
            dx = -dx;
            count = 0;
        }
    }
    return x;
}

// The key that turns the glide towards `x`, when it is not going there already.
const char* towards(const GameState& g, float x) {
    if (x > g.shipX + 1 && g.shipDir != 2) return "Right";
    if (x < g.shipX - 1 && g.shipDir != 1) return "Left";
    return nullptr;
}

// Whether the ship at x stays clear, for the next few frames, of the bombs coming down and
// of the aliens of the rows low enough to reach it.
bool safeAt(const GameState& g, float x) {
    for (int i = 1; i <= 3; ++i)
        if (g.bombX[i] >= 10 && g.bombY[i] >= 90 && g.bombY[i] <= 148 &&
            std::fabs(g.bombX[i] - x) < 10)
            return false;
    for (int r = 1; r <= 3; ++r) {
        if (g.rowY[r] < 116 || g.rowY[r] > 149) continue;
        for (int c = 1; c <= 9; ++c) {
            if (!live(g.alienX[r][c])) continue;
            for (int ahead : {0, 4, 8})
                if (std::fabs(driftedX(g, g.alienX[r][c], ahead) - x) < 13) return false;
        }
    }
    return true;
}

// The nearest place to the ship that is safe, or the ship's own when none is.
float safePlace(const GameState& g) {
    for (float d = 0; d < 300; d += 1)
        for (float x : {g.shipX - d, g.shipX + d})
            if (x >= 28 && x <= 310 && safeAt(g, x)) return x;
    return g.shipX;
}

std::vector<std::string> clearTheWave(const GameState& g) {
    std::vector<std::string> keys;
    if (!safeAt(g, g.shipX) || !safeAt(g, g.shipDir == 1 ? g.shipX - 3 : g.shipX + 3)) {
        if (const char* turn = towards(g, safePlace(g))) keys.emplace_back(turn);
        return keys;
    }
    // The live alien a shot fired now would meet soonest near the ship's x.
    float bestX = -1, bestMiss = 1e9f;
    for (int r = 1; r <= 3; ++r) {
        const int meetIn = static_cast<int>((140 - g.rowY[r]) / 4);
        if (meetIn < 1) continue;
        for (int c = 1; c <= 9; ++c) {
            if (!live(g.alienX[r][c])) continue;
            const float x = driftedX(g, g.alienX[r][c], meetIn);
            const float miss = std::fabs(x - g.shipX);
            if (miss < bestMiss) {
                bestMiss = miss;
                bestX = x;
            }
        }
    }
    if (bestX < 0) return keys;
    bool recentShot = false;
    for (int i = 1; i <= g.shotsFired; ++i)
        if (g.shotY[i] > 118 && g.shotX[i] < 320) recentShot = true;
    if (bestMiss < 2.5f && !recentShot && g.shotsFired < g.shotsPerShip) keys.emplace_back("Down");
    if (const char* turn = towards(g, bestX)) keys.emplace_back(turn);
    return keys;
}

// From level 2 on: the first ship by its gun, the next by its tank, the last by an alien.
std::vector<std::string> loseTheShip(const GameState& g) {
    std::vector<std::string> keys;
    if (g.shipsLeft >= 1) {
        if (g.shipsLeft == 2 && g.shotsFired < g.shotsPerShip) keys.emplace_back("Down");
        const float place = safeAt(g, g.shipX) ? g.shipX : safePlace(g);
        if (const char* turn = towards(g, place)) keys.emplace_back(turn);
        return keys;
    }
    // In the way of the lowest live alien.
    float target = -1, lowest = 0;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 9; ++c)
            if (live(g.alienX[r][c]) && g.rowY[r] > lowest) {
                lowest = g.rowY[r];
                target = g.alienX[r][c];
            }
    if (target >= 0)
        if (const char* turn = towards(g, target)) keys.emplace_back(turn);
    return keys;
}

}  // namespace

std::vector<std::string> autopilotKeys(const GameState& g) {
    return g.level <= 1 ? clearTheWave(g) : loseTheShip(g);
}

VirtualNs Autoplayer::nextPressAt() const {
    if (!queued_.empty()) return lastNow_;
    return std::max(lastFrameAt_, lastKeyAt_) + kIdleNs;
}

std::optional<Press> Autoplayer::takeDuePress(VirtualNs now) {
    lastNow_ = now;
    if (game.gameOverColor > 0) inGameOver_ = true;
    if (inGameOver_ && game.gameOverColor == 0) {
        inGameOver_ = false;  // restarted
        if (++played_ >= games_) queued_.push_back("F1");
    }
    if (queued_.empty() && now >= std::max(lastFrameAt_, lastKeyAt_) + kIdleNs) {
        lastKeyAt_ = now;
        queued_.push_back(autopilotAnyKey());
    }
    if (queued_.empty()) return std::nullopt;
    const Press press = *pressNamed(queued_.front());
    queued_.pop_front();
    return press;
}

void Autoplayer::frameWaitBegins(std::uint64_t, VirtualNs now) {
    lastFrameAt_ = lastNow_ = now;
    for (std::string& key : autopilotKeys(game)) queued_.push_back(std::move(key));
}

}  // namespace kv
