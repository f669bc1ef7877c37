#include "objects/formation.h"

#include <span>

#include "core/game_state.h"
#include "machine/display.h"
#include "machine/key_events.h"
#include "machine/sound.h"
#include "sequences/level_complete.h"
#include "sprites/sprite_set.h"
#include "status/status_panel.h"

namespace kv {

namespace {

constexpr float kStartRowY[4] = {0, 20, 30, 40};
constexpr float kBottomRowY = 150;
constexpr float kHitRadius = 5;
constexpr float kParkedX = -50;
constexpr float kPointsPerAlien = 100;
constexpr float kDriftFrames = 25;
constexpr float kWaveKills = 27;

// Row 1 shows ALIEN3, row 2 ALIEN2, row 3 ALIEN1.
std::span<const std::int16_t> rowImage(int r) {
    return imageOf(r == 1 ? sprites.ALIEN3 : r == 2 ? sprites.ALIEN2 : sprites.ALIEN1);
}

// The alien's place in the hit test: its x before this frame's drift, its row's height after
// this frame's descent.
bool shotHits(int i, int r, int c) {
    // Strict bounds: a row at 100 is hit by whole-numbered shot heights 96 to 104. Shots rise 3
    // and rows descend 1 a frame, so the gap closes by 4 and cannot jump this band.
    return game.shotY[i] - kHitRadius < game.rowY[r] && game.shotY[i] + kHitRadius > game.rowY[r] &&
           game.shotX[i] > game.alienX[r][c] - kHitRadius &&
           game.shotX[i] < game.alienX[r][c] + kHitRadius;
}

// Whether no shot up to n hits an alien of column c, and how many shots that is: then the hit
// tests of the column change nothing, and spend only their dispatch points, four a shot.
bool noShotHits(float n, int c, int& shots) {
    shots = 0;
    for (int i = 1; i <= n; ++i, ++shots)
        for (int r = 1; r <= 3; ++r)
            if (shotHits(i, r, c)) return false;
    return true;
}

}  // namespace

// Row 2 sits half a column to the right: column 1 starts at 30, 45, 30 and column 9 at 270, 285,
// 270.
void startingLayout(int c) {
    game.alienX[1][c] = 30.0f * c;
    step();
    game.alienX[2][c] = 30.0f * c + 15;
    step();
    game.alienX[3][c] = 30.0f * c;
}

void rowsToStartingHeights() {
    game.rowY[1] = kStartRowY[1];
    step();
    game.rowY[2] = kStartRowY[2];
    step();
    game.rowY[3] = kStartRowY[3];
}

void updateFormation() {
    step();
    for (int r = 1; r <= 3; ++r) {
        step();
        game.prevRowY[r] = game.rowY[r];
    }
    for (int r = 1; r <= 3; ++r) {
        step();
        game.rowY[r] = game.rowY[r] + 1;
    }
    for (int r = 1; r <= 3; ++r) {
        step();
        if (game.rowY[r] > kBottomRowY) {
            step();
            game.rowY[r] = kStartRowY[r];
        }
    }
    for (int c = 1; c <= 9; ++c) {
        step();
        float prevX[4] = {};
        for (int r = 1; r <= 3; ++r) {
            step();
            prevX[r] = game.alienX[r][c];
        }
        step();
        // Taken once: a shot fired during the test is tested from the next column on.
        const float n = game.shotsFired;
        // Tested one by one where a shot hits, or a dispatch point among the tests has work.
        int shots = 0;
        const bool missed = noShotHits(n, c, shots);
        if (!missed || !passQuietSteps(4 * shots)) {
            for (int i = 1; i <= n; ++i) {
                step();
                for (int r = 1; r <= 3; ++r) {
                    step();
                    if (!shotHits(i, r, c)) continue;
                    step();
                    game.alienX[r][c] = kParkedX;
                    step();
                    game.kills = game.kills + 1;
                    step();
                    game.score = game.score + kPointsPerAlien;
                    step();
                    setColor(4);
                    step();
                    playTone(500, 1);
                    step();
                    playTone(750, 1);
                    step();
                    // Where the alien was drawn in the previous frame.
                    putImage(prevX[r] - 6, game.prevRowY[r] - 5, imageOf(sprites.BLANK));
                    printScore();
                }
            }
        }
        for (int r = 1; r <= 3; ++r) {
            step();
            game.alienX[r][c] = game.alienX[r][c] + game.driftDx;
        }
        // A row that has just wrapped leaves its last picture at the bottom.
        for (int r = 1; r <= 3; ++r) {
            step();
            if (game.prevRowY[r] >= kBottomRowY && prevX[r] >= 0) {
                step();
                putImage(prevX[r] - 6, game.prevRowY[r] - 5, imageOf(sprites.BLANK));
            }
        }
        for (int r = 1; r <= 3; ++r) {
            step();
            if (game.alienX[r][c] >= 0) {
                step();
                putImage(game.alienX[r][c] - 6, game.rowY[r] - 5, rowImage(r));
            }
        }
    }
    step();
    if (game.kills == kWaveKills) levelComplete();
    step();
    game.driftFrames = game.driftFrames + 1;
    step();
    if (game.driftFrames == kDriftFrames) {
        step();
        game.driftDx = -game.driftDx;
        step();
        game.driftFrames = 0;
    }
    step();
    setColor(0);
    step();
}

}  // namespace kv
