#pragma once
#include <vector>

#include "gif/gif_image.h"
#include "platform/bitmap.h"
