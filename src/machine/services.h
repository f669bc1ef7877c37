#pragma once
// The platform as game code sees it: the screen, the keys and their dispatch points, tones,
// the clock and random numbers, data files and the ends of a run. The backends, scripts and
// watchers that drive the machine are not part of it.
#include "machine/check.h"
#include "machine/clock_random.h"
#include "machine/display.h"
#include "machine/files.h"
#include "machine/frames.h"
#include "machine/image_layout.h"
#include "machine/key_events.h"
#include "machine/program.h"
#include "machine/sound.h"
