#pragma once
// `copy --optimize`: a GIF written again in fewer bytes, showing the same
// frames.

#include <cstdint>
#include <vector>

#include "platform/graphics.h"

// The GIF file gif rewritten by WriteSmallGif, or gif itself when that is
// not smaller or cannot show the same frames (more than 256 colors in the
// changes of a frame, a screen too large to compose); gif itself begins
// with its signature then, in capitals, whatever stood before it. Raises
// what loading gif raises.
std::vector<uint8_t> OptimizeGif(const std::vector<uint8_t>& gif, const TProgressEvent& progress = {});
