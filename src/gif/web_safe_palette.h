#pragma once
// The 216-color web-safe palette for documents and frames shown in
// web-safe colors.

#include "platform/palette.h"

// A new palette owned by the caller: entry 36r + 6g + b is (51r, 51g, 51b).
HPALETTE NewWebSafePalette();
