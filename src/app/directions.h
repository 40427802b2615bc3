#pragma once
// The six conversion directions and the steps that convert one file.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "colorreduce/reduction.h"
#include "lzw/gif_encoder.h"
#include "platform/graphics.h"

struct Direction {
  const char* label;      // as the window shows it: "bmp -> jpg"
  const char* compact;    // as the command line also takes it: "bmp2jpg"
  const char* extension;  // of the target, always lower case: ".jpg"
};

inline constexpr int kDirectionCount = 6;
const std::array<Direction, kDirectionCount>& Directions();

// The index of a direction given as its label, its compact form or its
// index; -1 when it names none.
int ParseDirection(std::string_view text);

// The source's name with everything from its last "." replaced by the
// direction's extension (appended when the name has no "."). Only the last
// path component's dot counts.
std::string TargetName(const std::string& sourceName, int direction);

// Settings of the GIF documents a conversion creates, and a progress
// handler to attach to its graphics. The defaults are a new document's.
struct ConvertOptions {
  TEncoderKind encoder = ekLZW;
  TPaletteReduction reduction = prWebSafe;
  TDitherKind dither = dkClosest;
  int reductionBits = 8;
  TProgressEvent progress;
  // JPEG targets: libjpeg's quality, 1 to 100.
  int jpegQuality = 90;
  // GIF sources: the color of transparent pixels and of the screen that no
  // frame covers; none keeps the document's bitmap as it is.
  std::optional<TColor> background;
  // GIF sources: the frame (from 1) as an animation player shows it, over
  // what the frames before it left.
  int frame = 1;
  // JPEG sources: turned and mirrored as their EXIF orientation says first.
  bool autoOrient = false;
};

class TBitmap;
class TJPEGImage;
// The picture of a loaded JPEG source, handed over (the JPEG keeps its
// data): with autoOrient as its EXIF orientation shows it.
std::unique_ptr<TBitmap> JpegSourcePicture(TJPEGImage& jpeg, const ConvertOptions& options);

// Converts one file: creates the direction's graphics, loads source,
// assigns, saves target as a new file, releases them. Raises the failure;
// a target it created and could not finish is removed again.
void ConvertFile(int direction, const std::string& source, const std::string& target,
                 const ConvertOptions& options = {});
