#pragma once
// `copy --optimize`: a GIF written again in fewer bytes, showing the same
// frames.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics.h"

class TGIFImage;

// The document of the GIF file gif, its reader's warnings told to warning.
// Raises what loading gif raises.
std::unique_ptr<TGIFImage> LoadGifToOptimize(const std::vector<uint8_t>& gif, const TProgressEvent& progress = {},
                                             const TWarningEvent& warning = {});

// The GIF file gif, loaded as document, rewritten by WriteSmallGif, or gif
// itself when that is not smaller or cannot show the same frames (more
// than 256 colors in the changes of a frame, a screen too large to
// compose); gif itself begins with its signature then, in capitals,
// whatever stood before it. A document that cannot be saved at all (one
// without frames) raises what saving it raises, as a plain copy of it
// fails.
std::vector<uint8_t> OptimizedGif(TGIFImage& document, const std::vector<uint8_t>& gif);

// Both steps.
std::vector<uint8_t> OptimizeGif(const std::vector<uint8_t>& gif, const TProgressEvent& progress = {});
