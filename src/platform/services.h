#pragma once
// The platform as game code sees it: the screen, the keys and their dispatch points, tones,
// the clock and random numbers, data files and the ends of a run. The backends, scripts and
// watchers that drive the machine are not part of it.
#include "platform/check.h"
#include "platform/clock_random.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/frames.h"
#include "platform/image_layout.h"
#include "platform/key_events.h"
#include "platform/program.h"
#include "platform/sound.h"
