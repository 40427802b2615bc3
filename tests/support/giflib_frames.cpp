/*
 * Decodes a whole GIF with giflib and plays it onto one screen buffer, keeping a copy of that
 * buffer after each frame. A frame's disposal is carried out only when the next frame is about to
 * be drawn, so the previous mode and box are carried through the loop. Extensions are searched on
 * the way for comments and a loop count. A file that cannot be opened or fully decoded yields an
 * empty result with readable false.
 */
#include "support/giflib_frames.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "support/giflib_memory.h"

namespace testing_support {

GiflibAnimation GiflibFrames(const std::vector<uint8_t>& file) {
  GiflibAnimation out;
  GiflibMemoryReader reader{&file};
  int error = 0;
  GifFileType* gif = OpenGifInMemory(reader, &error);
  if (!gif) return out;
  if (DGifSlurp(gif) != GIF_OK) {
    DGifCloseFile(gif, &error);
    return out;
  }
  out.readable = true;
  out.width = gif->SWidth;
  out.height = gif->SHeight;
  std::vector<uint32_t> screen(static_cast<size_t>(out.width) * out.height, 0), saved;
  int lastDisposal = 0;
  GifImageDesc lastBox{};
  auto scanLoop = [&](const ExtensionBlock* blocks, int count) {
    for (int e = 0; e < count; ++e) {
      const ExtensionBlock& block = blocks[e];
      // giflib keeps the sub-block with the count as the entry after the identifier, hence the
      // look ahead. Bytes 1, 0x2C, 0x01 give 300, and a later loop extension replaces an earlier
      // one.
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          (std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 || std::memcmp(block.Bytes, "ANIMEXTS1.0", 11) == 0) &&
          e + 1 < count && blocks[e + 1].ByteCount >= 3 && blocks[e + 1].Bytes[0] == 1) {
        out.loopCount = blocks[e + 1].Bytes[1] | blocks[e + 1].Bytes[2] << 8;
      }
      if (block.Function == COMMENT_EXT_FUNC_CODE)
        out.comments.emplace_back(block.Bytes, block.Bytes + block.ByteCount);
    }
  };
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    // Done before empty frames are skipped, so that their extensions still count.
    scanLoop(image.ExtensionBlocks, image.ExtensionBlockCount);
    const GifImageDesc& box = image.ImageDesc;
    if (box.Width <= 0 || box.Height <= 0) continue;
    GraphicsControlBlock control{};
    // Zero would be a real color index; this value matches none, so a frame without a graphic
    // control block is drawn whole.
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &control);
    if (!out.screens.empty()) {
      if (lastDisposal == DISPOSE_BACKGROUND) {
        for (int y = lastBox.Top; y < std::min(out.height, lastBox.Top + lastBox.Height); ++y) {
          for (int x = lastBox.Left; x < std::min(out.width, lastBox.Left + lastBox.Width); ++x) {
            screen[static_cast<size_t>(y) * out.width + x] = 0;
          }
        }
      } else if (lastDisposal == DISPOSE_PREVIOUS) {
        screen = saved;
      }
    }
    // Taken after the last frame's disposal and before this frame draws, so it holds what must
    // come back.
    if (control.DisposalMode == DISPOSE_PREVIOUS) saved = screen;
    const ColorMapObject* map = box.ColorMap ? box.ColorMap : gif->SColorMap;
    for (int y = 0; y < box.Height; ++y) {
      for (int x = 0; x < box.Width; ++x) {
        const int index = image.RasterBits[static_cast<size_t>(y) * box.Width + x];
        // Transparent pixels leave the screen as it was, and parts beyond the right or bottom edge
        // are cut off.
        if (index == control.TransparentColor || box.Left + x >= out.width || box.Top + y >= out.height) continue;
        // An index outside the table, or a frame with no table, stays opaque black.
        uint32_t value = 0x01000000;
        if (map && index < map->ColorCount) {
          const GifColorType& c = map->Colors[index];
          value |= uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
        }
        screen[static_cast<size_t>(box.Top + y) * out.width + box.Left + x] = value;
      }
    }
    out.screens.push_back(screen);
    out.delays.push_back(control.DelayTime);
    out.boxes.push_back({box.Left, box.Top, box.Width, box.Height});
    lastDisposal = control.DisposalMode;
    lastBox = box;
  }
  // Extensions after the last image belong to the file, not to a frame.
  scanLoop(gif->ExtensionBlocks, gif->ExtensionBlockCount);
  DGifCloseFile(gif, &error);
  return out;
}

}  // namespace testing_support
