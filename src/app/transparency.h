#pragma once
// Pictures with opacity (pf32bit with AlphaFormat afDefined: PNG and WebP
// sources) made fit for targets that have none or only one transparent
// color.

#include <memory>

#include "platform/graphics.h"

class TBitmap;

// What transparency is composed over when --background names nothing:
// white, as a GIF's uncovered screen shows.
constexpr TColor kDefaultBackground = 0xFFFFFF;

// Whether the picture carries opacity.
bool HasOpacity(const TBitmap& picture);

// BMP and JPEG targets: the picture composed over background, pf24bit.
// Pictures without opacity are handed back as they are.
std::unique_ptr<TBitmap> ComposedOver(std::unique_ptr<TBitmap> picture, TColor background);

// GIF targets: wholly transparent pixels take a color the rest of the
// picture does not use, which becomes the bitmap's transparent color (the
// frame import gives it the GIF's transparent index); partly transparent
// pixels are composed over background. pf24bit. Pictures without opacity,
// and pictures without a wholly transparent pixel apart from that, are
// only composed.
std::unique_ptr<TBitmap> KeyedForGif(std::unique_ptr<TBitmap> picture, TColor background);
