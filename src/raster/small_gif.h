#pragma once
// Writing animations in few bytes: each frame only where the screen
// changes, unchanged pixels transparent where that shortens the image data,
// the disposal that lets the next frame be smallest, a global color table
// where one serves and small local tables where they pay, and image data
// from the LZW coder that chooses its clears.

#include <cstdint>
#include <functional>
#include <vector>

class TGIFImage;

// A screen value: 0x01RRGGBB for an opaque pixel, 0 for a transparent one.
constexpr uint32_t kScreenOpaque = 0x01000000;
// A transparent pixel that no frame has painted or cleared yet, where that
// shows otherwise than a cleared one (see TAnimation::untouched).
constexpr uint32_t kScreenUntouched = 0x02000000;

// What a player shows, frame by frame.
struct TAnimation {
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t pixelAspect = 0;
  // The header's background color, 0 for none (kept where it can be).
  uint32_t background = 0;
  // What a screen shows where no frame has painted or cleared a pixel, in
  // a renderer that starts the screen in the header's background entry
  // under an opaque first frame (white under one with its own table),
  // while players leave it transparent: 0 when that is transparent too.
  // When it is an opaque color, screens hold kScreenUntouched for such
  // pixels, and the file keeps them so: its first frame opaque, over a
  // background entry of that color (or a table of its own for white).
  uint32_t untouched = 0;
  // Whole extension blocks (introducer to terminator) written before the
  // first frame (the loop count), in front of each frame (parallel to the
  // frames, possibly empty), and before the trailer.
  std::vector<std::vector<uint8_t>> headExtensions;
  std::vector<std::vector<std::vector<uint8_t>>> frameExtensions;
  std::vector<std::vector<uint8_t>> tailExtensions;
  // Hundredths of a second each frame shows.
  std::vector<uint16_t> delays;
  // Screen i (0 to delays.size() - 1): width * height values, top row
  // first, asked for in increasing order, possibly several times over;
  // the result stays valid until the next call.
  std::function<const std::vector<uint32_t>&(int frame)> screen;
};

// The whole GIF file. Raises GIFException "Too many colors in a frame"
// when the changes of one frame need more than 256 colors, "The untouched
// screen cannot be kept" when untouched pixels cannot stay so, "The animation
// has no frames" without frames, "The screen is empty" for a screen of no
// rows or columns, "The screen is too large to write small" past 2^25
// pixels (the writer holds a few screens at once), and what
// CheckBitmapLimits raises for a screen too large to hold.
std::vector<uint8_t> WriteSmallGif(const TAnimation& animation);

// The animation a loaded document shows, as TFrameComposer composes it on a
// bare screen (untouched pixels marked where they show otherwise without a
// background of one's own), with its extensions other than the graphic controls (its
// last loop count before the first frame). The document must outlive the
// result.
TAnimation AnimationOf(TGIFImage& document);
