#pragma once
#include <cstdio>
#include <cstdlib>

// An always-on assertion: the game indexes arrays with rounded reals, and a wrong index must
// stop the program in every build, not scribble over memory.
#define KV_CHECK(cond)                                                                     \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "kelvotrane: internal check failed: %s (%s:%d)\n", #cond, \
                         __FILE__, __LINE__);                                              \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)
