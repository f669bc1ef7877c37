#pragma once
#include <cmath>

#include "machine/check.h"

namespace kv {

// Every game variable. Single-precision reals throughout, holding whole numbers; arrays are
// used from index 1 and their element 0 stays 0.
struct GameState {
    float titleX, titleDx, titleDelay, f1Color;
    float level, score, delayBase;
    float shipX, shipY, shipDir, oldShipX, newShipX, hitCol;
    float shipsLeft, shotsPerShip, shotsFired;
    float shotX[101], shotY[101];
    float emptyGunFrames;
    float alienX[4][10];
    float rowY[4], prevRowY[4];
    float driftDx, driftFrames, kills;
    float bombX[4], bombY[4];
    float starX[51], starY[51], starSpeed[51], starPrevX[51], starPrevY[51];
    float fuel;
    float gameOverColor;
};

extern GameState game;

// Back to program start: every field 0.
void clearGameState();

// An array index taken from a real: rounded to the nearest integer and checked.
template <int N>
inline float& at(float (&array)[N], float index) {
    KV_CHECK(index > -1 && index < N);  // also false for NaN, before any conversion
    const int i = static_cast<int>(std::nearbyint(index));
    KV_CHECK(i >= 0 && i < N);
    return array[i];
}

// Calls visit(name, values, rows, columns) for every field, in declaration order; scalars
// have 1 row of 1 column, lists 1 row, alienX 4 rows of 10.
template <class Visit>
void forEachField(const GameState& g, Visit&& visit) {
    visit("titleX", &g.titleX, 1, 1);
    visit("titleDx", &g.titleDx, 1, 1);
    visit("titleDelay", &g.titleDelay, 1, 1);
    visit("f1Color", &g.f1Color, 1, 1);
    visit("level", &g.level, 1, 1);
    visit("score", &g.score, 1, 1);
    visit("delayBase", &g.delayBase, 1, 1);
    visit("shipX", &g.shipX, 1, 1);
    visit("shipY", &g.shipY, 1, 1);
    visit("shipDir", &g.shipDir, 1, 1);
    visit("oldShipX", &g.oldShipX, 1, 1);
    visit("newShipX", &g.newShipX, 1, 1);
    visit("hitCol", &g.hitCol, 1, 1);
    visit("shipsLeft", &g.shipsLeft, 1, 1);
    visit("shotsPerShip", &g.shotsPerShip, 1, 1);
    visit("shotsFired", &g.shotsFired, 1, 1);
    visit("shotX", g.shotX, 1, 101);
    visit("shotY", g.shotY, 1, 101);
    visit("emptyGunFrames", &g.emptyGunFrames, 1, 1);
    visit("alienX", &g.alienX[0][0], 4, 10);
    visit("rowY", g.rowY, 1, 4);
    visit("prevRowY", g.prevRowY, 1, 4);
    visit("driftDx", &g.driftDx, 1, 1);
    visit("driftFrames", &g.driftFrames, 1, 1);
    visit("kills", &g.kills, 1, 1);
    visit("bombX", g.bombX, 1, 4);
    visit("bombY", g.bombY, 1, 4);
    visit("starX", g.starX, 1, 51);
    visit("starY", g.starY, 1, 51);
    visit("starSpeed", g.starSpeed, 1, 51);
    visit("starPrevX", g.starPrevX, 1, 51);
    visit("starPrevY", g.starPrevY, 1, 51);
    visit("fuel", &g.fuel, 1, 1);
    visit("gameOverColor", &g.gameOverColor, 1, 1);
}

}  // namespace kv
