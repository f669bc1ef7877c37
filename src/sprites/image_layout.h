#pragma once
// The image layout lives beside the display operations that use it.
#include "platform/image_layout.h"
