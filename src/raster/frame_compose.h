#pragma once
// The frames of a GIF document as an animation player shows them: each one
// drawn over what the frames before it left on the logical screen, after
// their disposal methods. Transparent pixels let the screen below show.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics.h"

class TBitmap;
class TGIFImage;
class TGIFSubImage;

// The frames of the document that hold a picture, in file order; items of
// extensions alone (a trailing comment, say) are no frame to a player.
std::vector<TGIFSubImage*> PictureFrames(TGIFImage& document);

class TFrameComposer {
 public:
  // background: the color of the screen wherever no frame has left an
  // opaque pixel. Without one the screen starts in the header's background
  // color (as ImageMagick shows it), and what is transparent shows white.
  // The document must outlive the composer.
  TFrameComposer(TGIFImage& document, std::optional<TColor> background);
  ~TFrameComposer();
  TFrameComposer(const TFrameComposer&) = delete;
  TFrameComposer& operator=(const TFrameComposer&) = delete;

  // The number of frames that hold a picture.
  int Count() const { return static_cast<int>(frames_.size()); }
  // The screen as it shows frame index (0-based, below Count()), as a 24-bit
  // bitmap of the logical screen's size. Asked in increasing order, each
  // frame is drawn once; asking for an earlier one starts over.
  std::unique_ptr<TBitmap> Compose(int index);
  // The same screen as it stands, one value a pixel: 0x01RRGGBB where a
  // frame has left an opaque pixel, else 0 (kScreenOpaque's layout). Valid
  // until the next call.
  const std::vector<uint32_t>& ComposeScreen(int index);
  // Rows top .. top + count - 1 of what Compose(index) holds, each at
  // rows + y * stride (3 bytes a pixel: blue, green, red): the screen
  // drawn once per frame, handed out a band at a time.
  void ComposeRows(int index, int top, int count, uint8_t* rows, size_t stride);

  // The value the screen starts as, which pixels keep until a frame paints
  // or clears them: 0, or the opaque color shown under the first frame.
  uint32_t FirstScreen() const;
  // From here on such pixels hold untouched instead, so that a writer can
  // tell them from cleared ones; Compose shows them as it shows 0.
  void MarkUntouched(uint32_t untouched);

 private:
  void Restart();
  void DisposeOfLast();
  void Draw(TGIFSubImage& frame);
  // Draws up to frame index.
  void DrawUpTo(int index);
  // The value of a pixel outside the area (untouched by every frame).
  uint32_t Outside() const { return untouched_.value_or(FirstScreen()); }

  TGIFImage& document_;
  TColor background_;
  bool ownBackground_;
  std::optional<uint32_t> untouched_;
  std::vector<TGIFSubImage*> frames_;
  int width_ = 0;
  int height_ = 0;
  // The part of the screen that some frame covers (all of it, for most
  // files): the rest keeps the value it starts as, whatever the frames do,
  // and is not held.
  int areaLeft_ = 0;
  int areaTop_ = 0;
  int areaWidth_ = 0;
  int areaHeight_ = 0;
  // The area, one value a pixel: 0x00RRGGBB, and kOpaque once a frame has
  // painted it.
  std::vector<uint32_t> screen_;
  std::vector<uint32_t> saved_;  // the area before a "restore previous" frame
  std::vector<uint32_t> whole_;  // ComposeScreen's, where the area is smaller
  int next_ = 0;                 // the frame Compose draws next
  bool started_ = false;         // the area holds what frames before next_ left
};
