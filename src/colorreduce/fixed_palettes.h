#pragma once
// The fixed palettes color reduction chooses from. Each function returns a
// new palette that the caller owns and releases with DeleteObject.

#include "platform/palette.h"

// 216 entries, i = 36r + 6g + b with red 51r, green 51g, blue 51b (r, g, b
// 0 to 5, blue varying fastest); flags 0.
HPALETTE CreateWebSafePalette();
// 256 grays, entry i = (i, i, i); flags PC_NOCOLLAPSE.
HPALETTE CreateGrayRampPalette();
// Black, white; flags PC_NOCOLLAPSE.
HPALETTE CreateBlackWhitePalette();
// The grays 0, 128, 192, 255; flags PC_NOCOLLAPSE.
HPALETTE CreateSystemGrayPalette();
// The platform's halftone palette for the screen.
HPALETTE CreateScreenHalftonePalette();

// value when it is not null; otherwise raises EOutOfResources. This
// platform keeps no last-error code, so the message is always "Out of
// system resources".
template <class Handle>
Handle CheckSystemHandle(Handle value);

void ThrowOutOfSystemResources();

template <class Handle>
Handle CheckSystemHandle(Handle value) {
  if (!value) ThrowOutOfSystemResources();
  return value;
}
