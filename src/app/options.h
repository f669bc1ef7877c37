#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/ticket_wait.h"

namespace kv {

// The command line. None of it changes the game; it chooses the window, the source of the
// presses and what is written about the run.
struct Options {
    int scale = -1;  // 0: the largest that fits the desktop; -1: as the settings say
    bool fullscreen = false;
    bool keepAspect = true;
    double speedPercent = 100;
    bool mute = false;
    // Undo the settings file's fullscreen, square aspect and mute for this run.
    bool windowed = false;
    bool aspect = false;
    bool sound = false;

    std::string record;
    std::string playDemo;
    std::string timeDemo;
    bool headless = false;
    std::uint64_t frames = 0;  // 0: no limit

    std::string screenshot;
    std::string dumpState;
    std::string dumpScreen;
    std::string trace;
    std::string tones;
    std::string video;
    int videoScale = 3;  // the video's picture is videoScale * 320 by videoScale * 240

    std::string settings;  // another settings file than the usual
    bool writeSettings = false;

    bool stats = false;
    bool help = false;
    bool version = false;

    // A game over keeps the game among the best unless a demo is replayed; these say otherwise.
    bool keep = false;
    bool noKeep = false;
    bool scores = false;  // print the table of the best and play nothing
    bool check = false;   // with scores: replay each kept demo

    // The shared board: its address and the player's name on it, for this run, over the
    // settings'; `--board` alone prints the board; `--submit` sends one demo to it.
    std::string boardUrl;
    std::string boardName;
    int ticketWaitMs = kTicketWaitMs;  // from the settings: no option sets it
    bool showBoard = false;
    std::string submit;
    // Each game plays the board's day's run, from the day's state; with showBoard, the day's
    // board is printed.
    bool daily = false;

    bool operator==(const Options&) const = default;
};

struct ParsedOptions {
    Options options;
    std::string error;  // one line for the user; empty when the command line is good
};

// The arguments after the program name. Both "--name VALUE" and "--name=VALUE" are taken.
ParsedOptions parseOptions(const std::vector<std::string_view>& args);

std::string usageText();

}  // namespace kv
