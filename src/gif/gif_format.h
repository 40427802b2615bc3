#pragma once
// The bytes and bit fields of the GIF format, named once for every reader
// and writer of the document.

#include <cstdint>

namespace gif {

// Block bytes: what the first byte of a block says it is.
constexpr uint8_t kExtensionIntroducer = 0x21;  // "!"
constexpr uint8_t kImageSeparator = 0x2C;       // ","
constexpr uint8_t kTrailer = 0x3B;              // ";"
// The empty sub-block that ends a run of sub-blocks.
constexpr uint8_t kBlockTerminator = 0x00;
// A sub-block's length byte allows at most this many data bytes.
constexpr int kMaxSubBlockSize = 255;

// Extension labels, the byte behind the introducer.
constexpr uint8_t kPlainTextLabel = 0x01;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kCommentLabel = 0xFE;
constexpr uint8_t kApplicationLabel = 0xFF;

// "GIF87a" or "GIF89a" and the logical screen descriptor.
constexpr int kHeaderSize = 13;
// Flags of the logical screen descriptor.
constexpr uint8_t kScreenGlobalTable = 0x80;  // a global color table follows
constexpr uint8_t kScreenResolution = 0x70;   // color resolution, bits 4-6
constexpr int kScreenResolutionShift = 4;
constexpr uint8_t kScreenSorted = 0x08;     // the global table is sorted
constexpr uint8_t kScreenTableSize = 0x07;  // N: 2^(N+1) entries

// The image descriptor: separator, left, top, width, height, flags.
constexpr int kImageDescriptorSize = 10;
// Flags of the image descriptor.
constexpr uint8_t kImageLocalTable = 0x80;  // a local color table follows
constexpr uint8_t kImageInterlaced = 0x40;
constexpr uint8_t kImageSorted = 0x20;     // the local table is sorted
constexpr uint8_t kImageReserved = 0x18;   // kept when no local table is written
constexpr uint8_t kImageTableSize = 0x07;  // N: 2^(N+1) entries

// Flags of the graphic control extension.
constexpr uint8_t kControlTransparent = 0x01;
constexpr uint8_t kControlUserInput = 0x02;
constexpr uint8_t kControlDisposal = 0x1C;  // disposal code, bits 2-4
constexpr int kControlDisposalShift = 2;

// The entries a table size field N (0 to 7) stands for: 2 to 256.
constexpr int TableEntries(int sizeField) { return 2 << sizeField; }

}  // namespace gif
