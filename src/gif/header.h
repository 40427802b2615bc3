#pragma once
// The header with the logical screen descriptor and the global color table,
// and the one-byte trailer.

#include <array>
#include <cstdint>
#include <string>

#include "gif/color_map.h"
#include "gif/gif_item.h"

// The reader's signature rule: "GIF" in any case, at the start or, as some
// writers put four bytes in front of it, four bytes in.
constexpr int kSignatureSlack = 4;
bool IsGIFSignature(const uint8_t* bytes);  // three bytes

class TGIFHeader : public TGIFItem {
 public:
  explicit TGIFHeader(TGIFImage& document) : TGIFItem(document), globalTable_(*this) {}
  const char* ClassName() const override { return "TGIFHeader"; }

  // The seven descriptor bytes in file order. The document keeps the screen
  // size consistent with its frames.
  uint16_t LogicalWidth = 0;
  uint16_t LogicalHeight = 0;
  uint8_t DescriptorFlags = 0;  // as read; rebuilt before every write
  uint8_t BackgroundIndex = 0;  // kept as read
  uint8_t PixelAspect = 0;      // kept as read

  TGIFGlobalColorMap& GlobalTable() { return globalTable_; }
  const TGIFGlobalColorMap& GlobalTable() const { return globalTable_; }

  // The three version bytes the last load found ("89a", "87a" or anything
  // else); they are never examined. Empty for a header that was not read.
  const std::string& LoadedVersion() const { return loadedVersion_; }

  void ResetHeader();
  void Assign(const TPersistent* source) override;
  void RecomputeDescriptorFlags();
  TColor BackgroundEntryColor() { return globalTable_.EntryColor(BackgroundIndex); }
  int TableBits() const { return globalTable_.TableBits(); }
  int ResolutionBits() const { return TableBits() - 1; }

  // Fails with "Unsupported GIF version" before writing anything when the
  // document needs no revision (it has no frames).
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;

 private:
  TGIFGlobalColorMap globalTable_;
  std::string loadedVersion_;
};

class TGIFTrailer : public TGIFItem {
 public:
  using TGIFItem::TGIFItem;
  const char* ClassName() const override { return "TGIFTrailer"; }
  void SaveToStream(TStream& stream) override;
  // A byte other than 0x3B warns; a missing byte says nothing.
  void LoadFromStream(TStream& stream) override;
};
