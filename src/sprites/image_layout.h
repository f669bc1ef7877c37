#pragma once
// The image layout lives beside the display operations that use it.
#include "machine/image_layout.h"
