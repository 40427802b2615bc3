#pragma once
// The six conversion directions and the steps that convert one file.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "colorreduce/reduction.h"
#include "lzw/gif_encoder.h"
#include "platform/graphics.h"
#include "platform/picture_codec.h"
#include "resize/resize.h"

class TStream;
class TFileStream;

// Settings of the GIF documents a conversion creates, and a progress
// handler to attach to its graphics. The defaults are a new document's.
struct ConvertOptions {
  TEncoderKind encoder = ekLZW;
  TPaletteReduction reduction = prWebSafe;
  TDitherKind dither = dkClosest;
  int reductionBits = 8;
  // The most colors of the best reduction's palette, 2 to 256.
  int colors = 256;
  TProgressEvent progress;
  // The long steps that tell no progress of their own (decoding a JPEG,
  // reducing colors, compressing a JPEG) are told to progress as stages:
  // a psStarting and a psEnding notification around each.
  bool tellStages = false;
  // Told of each warning of the source's reader (damaged content read by
  // its format's rules), in the reader's words.
  TWarningEvent warning;
  // JPEG and lossy WebP targets: libjpeg's and libwebp's quality, 1 to 100.
  int jpegQuality = 90;
  // GIF sources: the color of transparent pixels and of the screen that no
  // frame covers; none keeps the document's bitmap as it is.
  std::optional<TColor> background;
  // GIF sources: the frame (from 1; below 0 counted from the last, -1
  // being the last) as an animation player shows it, over what the frames
  // before it left.
  int frame = 1;
  // JPEG sources: turned and mirrored as their EXIF orientation says first.
  bool autoOrient = false;
  // Targets get their source's modification time.
  bool keepDates = false;
  // GIF sources: every frame as a player shows it, each into a target of
  // its own (FrameTargetName); frame is not used then.
  bool allFrames = false;
  // WebP targets: lossless (VP8L) instead of lossy at jpegQuality.
  bool lossless = false;
  // allFrames: only the frames from firstFrame to lastFrame (from 1; 0 for
  // the last); a range past the last frame fails before anything is written.
  int firstFrame = 1;
  int lastFrame = 0;
  // The size pictures are resampled to before the target's own steps
  // (a GIF target is reduced after); none keeps the source's size.
  std::optional<ResizeRequest> resize;
};

// Runs work; with options.tellStages between a psStarting and a psEnding
// notification of message from sender (psEnding at 0 percent when work
// fails, the failure then passing on).
template <class Work>
decltype(auto) RunStage(const ConvertOptions& options, TObject& sender, const char* message, Work&& work) {
  if (!options.tellStages || !options.progress) return work();
  options.progress(sender, psStarting, 0, false, TRect{}, message);
  try {
    decltype(auto) result = work();
    options.progress(sender, psEnding, 100, false, TRect{}, message);
    return result;
  } catch (...) {
    options.progress(sender, psEnding, 0, false, TRect{}, message);
    throw;
  }
}
template <class Work>
void RunStepStage(const ConvertOptions& options, TObject& sender, const char* message, Work&& work) {
  RunStage(options, sender, message, [&] {
    work();
    return true;
  });
}

// Loads the source file name into graphic. A pipe or a device is read to
// its end, or fails, before anything is written from it: its writer is
// never left waiting, and a source longer than the readers' limit fails.
void LoadSource(TGraphic& graphic, const std::string& name);

class TBitmap;
class TJPEGImage;
// The source picture a conversion is to write, handed back; raises
// Exception "The picture is empty" for a 0 x 0 one (or one without rows or
// columns), which would save as an empty file or a bare header.
std::unique_ptr<TBitmap> RequirePixels(std::unique_ptr<TBitmap> picture);
// The picture of a loaded JPEG source, handed over (the JPEG keeps its
// data): with autoOrient as its EXIF orientation shows it, at the size
// resize asks for (decoded at a half, a quarter or an eighth first where
// that still leaves enough pixels).
std::unique_ptr<TBitmap> JpegSourcePicture(TJPEGImage& jpeg, const ConvertOptions& options);
// picture at the size options.resize asks for; handed back as it is
// without a request, when it is empty and when the size is its own.
std::unique_ptr<TBitmap> ResizedPicture(std::unique_ptr<TBitmap> picture, const ConvertOptions& options);

// The file a conversion writes: made as a new file when the steps come to
// saving (after the source has been read), and named only when published,
// so that an unfinished target never shows and an existing file is never
// touched. Destroyed unpublished, it leaves nothing behind.
class NewTarget {
 public:
  // replace: published over a file of that name, renamed over it whole
  // once complete, instead of refusing a name that is taken.
  explicit NewTarget(std::string path, bool replace = false);
  // A target that is never named: a file without a name in folder, to be
  // read back through Stream and gone with the target.
  static NewTarget Scratch(std::string folder);
  ~NewTarget();
  NewTarget(NewTarget&&) noexcept;
  NewTarget& operator=(NewTarget&&) noexcept;

  const std::string& Path() const { return path_; }
  // The file, made on the first call; raises ENameTaken when the path is
  // taken already, EFCreateError when the folder refuses.
  TStream& Stream();
  // Bytes written so far.
  uint64_t Bytes();
  // Gives the file its name; raises as TFileStream::Publish does.
  void Publish();
  // The file gets source's modification time (and access time), which its
  // name then keeps; raises as TFileStream::TakeDatesOf does.
  void TakeDatesOf(const std::string& source);

 private:
  std::string path_;
  bool replace_ = false;
  bool scratch_ = false;
  std::unique_ptr<TFileStream> file_;
};

// Reads the source (from the stream's position), converts it and saves the
// target's format into target. Raises the failure.
using ConvertSteps = void (*)(TStream& source, NewTarget& target, const ConvertOptions& options);

// The six directions, in the order of the window's radio group: a
// direction's value is the index the window and -d go by.
enum class DirectionId : uint8_t { kBmpToJpg, kBmpToGif, kJpgToBmp, kJpgToGif, kGifToBmp, kGifToJpg };

struct Direction {
  DirectionId id;
  const char* label;      // as the window shows it: "bmp -> jpg"
  const char* compact;    // as the command line also takes it: "bmp2jpg"
  const char* extension;  // of the target, always lower case: ".jpg"
  PictureKind source;
  PictureKind target;
  ConvertSteps convert;
};

inline constexpr int kDirectionCount = 6;
// In DirectionId order.
const std::array<Direction, kDirectionCount>& Directions();
const Direction& DirectionOf(DirectionId id);

// The direction at index (0 to 5) of the table; raises "Unknown conversion
// direction N" for any other.
DirectionId DirectionAtIndex(int index);
int DirectionIndex(DirectionId id);

// The direction given as its label, its compact form or its index; none
// when it names none.
std::optional<DirectionId> ParseDirection(std::string_view text);

// The source's name with everything from its last "." replaced by the
// direction's extension (appended when the name has no "."). Only the last
// path component's dot counts.
std::string TargetName(const std::string& sourceName, DirectionId direction);
// The same for a target of kind.
std::string TargetName(const std::string& sourceName, PictureKind kind);

// The target of frame (from 1) in a run over all frames: target with the
// frame's number, four digits at least, before its extension
// ("anim.bmp", 2 gives "anim-0002.bmp").
std::string FrameTargetName(const std::string& target, int frame);

// Converts one file: creates the direction's graphics, loads source,
// assigns, saves target as a new file, releases them. With allFrames, a
// GIF source's frames go to their FrameTargetName targets, each named as
// soon as it is complete. Raises the failure
// (ENameTaken when target exists); a target it could not finish leaves
// nothing behind.
void ConvertFile(DirectionId direction, const std::string& source, const std::string& target,
                 const ConvertOptions& options = {});

// Reads source (from the stream's position) as a picture of kind from and
// saves it into target as kind to: the direction's own steps where one goes
// between them, else the kinds' load and save hooks.
void ConvertStream(PictureKind from, PictureKind to, TStream& source, NewTarget& target, const ConvertOptions& options);
