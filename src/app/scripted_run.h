#pragma once
// The scripted runner moved to the test-support library.
#include "testing/scripted_run.h"
