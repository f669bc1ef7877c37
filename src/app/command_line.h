#pragma once
#include <functional>
#include <memory>
#include <ostream>

#include "app/options.h"
#include "machine/backend.h"

namespace kv {

// Opens the game window; throws ProgramExit when it cannot.
using WindowFactory = std::function<std::unique_ptr<Backend>(const Options&)>;

// The program after its options are read: the run with its demo, its recording and its
// dumps. Prints the lines for the user on `out` and `err`; returns the exit status.
int runCommandLine(const Options& options, const WindowFactory& openWindow, std::ostream& out,
                   std::ostream& err);

}  // namespace kv
