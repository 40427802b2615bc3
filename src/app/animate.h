#pragma once
// `picconv animate`: one animated GIF from pictures of any kind the
// program reads, each reduced through the document's reductions and
// written small (see raster/small_gif.h).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/directions.h"

class TBitmap;

struct AnimateOptions {
  AnimateOptions() { options.reduction = prBest; }
  // reduction (best unless set), dither, reductionBits, colors, autoOrient
  // and progress count.
  ConvertOptions options;
  uint16_t delay = 10;  // hundredths of a second a frame
  uint16_t loop = 0;    // plays so many times over, 0 for ever
};

// The picture of a file of any kind the program reads, by its content:
// BMP, JPEG, PNG, WebP, or a GIF's first frame as a player shows it; by
// its name's extension where the content is of no known kind. Raises what
// the reader raises, "The picture is empty" for an empty file or picture,
// and "not a BMP, JPEG, GIF, PNG or WebP picture" when neither content nor
// name gives a kind. options.warning hears the reader's warnings.
std::unique_ptr<TBitmap> LoadPictureFile(const std::string& path, const ConvertOptions& options);

// Raises "the frame is W x H, the first one W x H: the frames of an
// animation have one size" unless frame has first's size.
void CheckFrameSize(const TBitmap& first, const TBitmap& frame);

// The GIF file of the frames, which all have one size (at least one
// frame). With the best reduction the frames share one palette chosen for
// them all, except a frame that its own palette shows notably better;
// other reductions give each frame its own. Pixels whose source is the same
// as in the frame before keep the color they had, so that only what moves
// is written again. The pictures are converted to 24 bits in place, and
// let go of (all but the last) once reduced.
std::vector<uint8_t> MakeAnimation(std::vector<std::unique_ptr<TBitmap>>& frames, const AnimateOptions& options);
