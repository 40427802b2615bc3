#pragma once
// GIF color tables: the global table of the header and the local table of a
// frame. Entries are red, green, blue bytes, as in the file.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/graphics.h"
#include "platform/palette.h"

class TGIFHeader;
class TGIFSubImage;
class TCanvas;

class TGIFColorMap : public TPersistent {
 public:
  // One count per entry, as SortByUsage fills it.
  using TUsageTable = std::array<uint32_t, 256>;
  // New index of every old index.
  using TColorRemap = std::array<uint8_t, 256>;

  TGIFColorMap() = default;
  TGIFColorMap(const TGIFColorMap&) = delete;
  TGIFColorMap& operator=(const TGIFColorMap&) = delete;
  const char* ClassName() const override { return "TGIFColorMap"; }

  int EntryCount() const { return entryCount_; }
  int EntriesAllocated() const { return static_cast<int>(entries_.size() / 3); }
  bool SortedByUse() const { return sortedByUse_; }
  // The valid entries, three bytes each.
  const uint8_t* Entries() const { return entries_.data(); }

  // Releases the entries; no change notification.
  void ResetTable();
  // Capacity 16 up to 16 entries, else a multiple of 32, never above 256.
  void EnsureCapacity(int count);
  int TableBits() const;

  // The color of an entry; an index outside the table warns and takes entry
  // 0, and fails with "Color table is empty" when there is none.
  TColor EntryColor(int index);
  // The highest matching index, or the lowest once sorted by use; -1 if none.
  int FindColor(TColor color) const;
  int AppendColor(TColor color);
  int AppendUniqueColor(TColor color);
  void RemoveColor(int index);

  // The entries, then zero entries up to a power of two; nothing when empty.
  void WriteTable(TStream& stream) const;
  void ReadTable(TStream& stream, int count);

  // Exchanges the first and third byte of every entry.
  void SwapRedAndBlue();
  void ImportPaletteHandle(HPALETTE palette);
  // Quads are blue, green, red, reserved.
  void ImportQuads(const RGBQUAD* quads, int count);
  // The color table of the bitmap behind the canvas.
  void ImportDIBColorTable(const TCanvas& canvas);
  // A new palette owned by the caller; null when the table is empty.
  HPALETTE MakePaletteHandle() const;

  void Assign(const TPersistent* source) override;
  // Sorts the entries by how often pixels use them (most used first),
  // renumbers the pixels and drops entries no pixel uses.
  virtual bool SortByUsage() = 0;

  virtual void ReportWarning(int severity, const std::string& message) = 0;
  // Adds the pixels this table colors to usage.
  virtual void CountUsage(TUsageTable& usage) = 0;
  // Renumbers the pixels this table colors, and their transparent indexes.
  virtual void RemapPixels(const TColorRemap& map) = 0;
  virtual void ColorsChanged() = 0;

 protected:
  bool SortCommon();

 private:
  std::vector<uint8_t> entries_;  // EntriesAllocated entries, EntryCount valid
  int entryCount_ = 0;
  bool sortedByUse_ = false;
};

class TGIFGlobalColorMap : public TGIFColorMap {
 public:
  explicit TGIFGlobalColorMap(TGIFHeader& owner) : owner_(owner) {}
  const char* ClassName() const override { return "TGIFGlobalColorMap"; }
  TGIFHeader& OwnerHeader() const { return owner_; }

  bool SortByUsage() override;
  void ReportWarning(int severity, const std::string& message) override;
  void CountUsage(TUsageTable& usage) override;
  void RemapPixels(const TColorRemap& map) override;
  void ColorsChanged() override;

 private:
  TGIFHeader& owner_;
};

class TGIFLocalColorMap : public TGIFColorMap {
 public:
  explicit TGIFLocalColorMap(TGIFSubImage& owner) : owner_(owner) {}
  const char* ClassName() const override { return "TGIFLocalColorMap"; }
  TGIFSubImage& OwnerFrame() const { return owner_; }

  bool SortByUsage() override { return SortCommon(); }
  void ReportWarning(int severity, const std::string& message) override;
  void CountUsage(TUsageTable& usage) override;
  void RemapPixels(const TColorRemap& map) override;
  void ColorsChanged() override;

 private:
  TGIFSubImage& owner_;
};
