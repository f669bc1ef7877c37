#pragma once
#include <string>

namespace kv {

// Opens a module of the program's own (kelvotrane-video.so, kelvotrane-window.so) and returns
// its entry named `entry`, or null with `error` set to one line naming the file and what went
// wrong. A module is looked for only by the program's own path: in the folder an install puts
// modules in, then beside the program (a build folder), never by a search path the
// environment can change. A module once opened stays open for the rest of the run.
void* openProgramModule(const char* fileName, const char* entry, std::string& error);

}  // namespace kv
