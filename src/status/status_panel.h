#pragma once

namespace kv {

// Which reserve-ship icons printShipsLeft draws.
enum class ReserveIcons { Three, TwoAndBlank, ByShipsLeft };

// None of these sets a colour: text and frame come out in the colour in force.
void printScore();
void printLevel();
void printShotsLeft();
void printShipsLeft(ReserveIcons icons);
void drawPlayfieldFrame();
void printFuelLabel();

}  // namespace kv
