#include "colorreduce/reduction.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "colorreduce/color_lookup.h"
#include "colorreduce/dib.h"
#include "colorreduce/dither_engine.h"
#include "colorreduce/ditherers.h"
#include "colorreduce/fixed_palettes.h"
#include "colorreduce/octree.h"
#include "colorreduce/quantizer.h"
#include "platform/bitmap.h"
#include "platform/bitmap_parallel.h"
#include "platform/exceptions.h"

namespace {

// The picture is there only for the palettes made from it.
struct ReductionInput {
  TBitmap* source;
  TDIBReader* reader;  // source's 24-bit rows
  HPALETTE customPalette;
  int octreeBits;
  const TReductionProgress& progress;
};

struct ReductionKind {
  HPALETTE (*palette)(const ReductionInput&);  // a new palette, or the stock one
  ColorLookupFactory createLookup;
  bool stockPalette;  // the platform's own: never released here
  bool fromPicture;   // the octree's: made from every row of the picture
};

HPALETTE StockPalette(const ReductionInput&) { return GetStockPalette(); }
HPALETTE HalftonePalette(const ReductionInput&) { return CreateScreenHalftonePalette(); }
HPALETTE SystemGrayPalette(const ReductionInput&) { return CreateSystemGrayPalette(); }
HPALETTE BlackWhitePalette(const ReductionInput&) { return CreateBlackWhitePalette(); }
HPALETTE GrayRampPalette(const ReductionInput&) { return CreateGrayRampPalette(); }
HPALETTE WebSafePalette(const ReductionInput&) { return CreateWebSafePalette(); }
HPALETTE CustomPalette(const ReductionInput& in) { return in.customPalette ? CopyPalette(in.customPalette) : nullptr; }

// 2^bits colors with the shift count taken modulo 32; a palette holds at
// most 256, so larger counts give 256.
int OctreeColors(int octreeBits) {
  const uint32_t colors = uint32_t{1} << (static_cast<uint32_t>(octreeBits) & 31u);
  return static_cast<int>(std::min<uint32_t>(colors, 256));
}

HPALETTE OctreePalette(const ReductionInput& in) {
  return BuildOptimizedPalette(*in.reader, OctreeColors(in.octreeBits), 8, false, in.progress);
}

HPALETTE OctreeSystemPalette(const ReductionInput& in) {
  return BuildOptimizedPaletteFromBitmap(*in.source, 256, 8, true, in.progress);
}

const ReductionKind* KindForMethod(TPaletteReduction method) {
  static const ReductionKind kinds[] = {
      {StockPalette, CreateColorLookup<TFastColorLookup>, true, false},         // prSystem20
      {HalftonePalette, CreateColorLookup<TFastColorLookup>, false, false},     // prHalftone
      {SystemGrayPalette, CreateColorLookup<TFastColorLookup>, false, false},   // prSystemGray
      {BlackWhitePalette, CreateColorLookup<TMonochromeLookup>, false, false},  // prBlackWhite
      {GrayRampPalette, CreateColorLookup<TGrayScaleLookup>, false, false},     // prGrayRamp
      {WebSafePalette, CreateColorLookup<TNetscapeColorLookup>, false, false},  // prWebSafe
      {OctreePalette, CreateColorLookup<TFastColorLookup>, false, true},        // prOctree
      {OctreeSystemPalette, CreateColorLookup<TFastColorLookup>, false, true},  // prOctreeSystem
      {CustomPalette, CreateColorLookup<TFastColorLookup>, false, false},       // prCustom
  };
  if (method < prSystem20 || method > prCustom) return nullptr;
  return &kinds[method - prSystem20];
}

// Mappers by dither kind, all created through the one signature.
using MapperKind = DitherEngineFactory;

const MapperKind* KindForDither(TDitherKind kind) {
  static const MapperKind kinds[] = {
      CreateDitherEngine<TDitherEngine>,            // dkClosest
      CreateDitherEngine<TFloydSteinbergDitherer>,  // dkFloydSteinberg
      CreateDitherEngine<TStuckiDitherer>,          // dkStucki
      CreateDitherEngine<TSierraDitherer>,          // dkSierra
      CreateDitherEngine<TJaJuNiDitherer>,          // dkJaJuNi
      CreateDitherEngine<TSteveArcheDitherer>,      // dkSteveArche
      CreateDitherEngine<TBurkesDitherer>,          // dkBurkes
  };
  if (kind > dkBurkes) return nullptr;
  return &kinds[kind];
}

// The color table a DIB writer gives for the palette: tableEntries (1 to
// 256) entries, the palette's colors first and zero entries after.
std::vector<RGBQUAD> TableOf(HPALETTE palette, unsigned tableEntries = 256) {
  constexpr unsigned kEntries = 256;
  unsigned count = palette ? std::min(GetPaletteEntryCount(palette), kEntries) : 0;
  PALETTEENTRY entries[kEntries];
  if (count > 0) count = GetPaletteEntries(palette, 0, count, entries);
  tableEntries = std::clamp(tableEntries, 1u, kEntries);
  count = std::min(count, tableEntries);
  std::vector<RGBQUAD> table(tableEntries, RGBQUAD{0, 0, 0, 0});
  for (unsigned i = 0; i < count; ++i) table[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
  return table;
}

// The reduced picture laid down as a DIB writer for the palette would hand
// it to the result bitmap: rows of whole 32-bit words, top row first, and a
// table of tableEntries (256 but for the best reduction's own palettes) with
// the palette's colors first and zero entries after.
// The bitmap takes these rows themselves, where loading the writer's BMP
// stream would hold the picture twice.
class ReducedRows {
 public:
  ReducedRows(int width, int height, HPALETTE palette, unsigned tableEntries = 256)
      : width_(width), height_(height), rowBytes_(AlignedRowBytes(width, 8, 32)) {
    const uint64_t size = uint64_t{rowBytes_} * static_cast<uint64_t>(height);
    if (size > static_cast<uint64_t>(kMaxBitmapBytes)) throw EOutOfMemory("Failed to allocate memory for GIF DIB");
    try {
      rows_.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory("Failed to allocate memory for GIF DIB");
    }
    table_ = TableOf(palette, tableEntries);
  }

  uint8_t* Row(int y) { return rows_.data() + size_t{rowBytes_} * static_cast<size_t>(y); }
  void CommitTo(TBitmap& bitmap) { bitmap.Reset(width_, height_, pf8bit, std::move(rows_), std::move(table_), bmDIB); }

 private:
  int width_;
  int height_;
  uint32_t rowBytes_;
  std::vector<uint8_t> rows_;
  std::vector<RGBQUAD> table_;
};

// The nearest colors of a lookup by formula: each pixel alone.
template <class Lookup>
void MapRowsAlone(Lookup& lookup, const std::vector<const uint8_t*>& sources, const std::vector<uint8_t*>& dests,
                  int width) {
  ForEachRowRange(static_cast<int>(sources.size()), width, [&](int first, int end) {
    uint8_t r, g, b;
    for (int y = first; y < end; ++y) {
      const uint8_t* pixel = sources[static_cast<size_t>(y)];
      uint8_t* dest = dests[static_cast<size_t>(y)];
      for (int x = 0; x < width; ++x, pixel += 3) dest[x] = lookup.MapColor(pixel[2], pixel[1], pixel[0], r, g, b);
    }
  });
}

// The nearest colors of the cached lookup, which answers every color of a
// key as it answered the first color of that key in the serpentine order.
// So the first color of each key is found first, each range of rows
// finding its own and the earliest range counting; those are answered in
// one go, and every pixel then takes its key's answer.
void MapRowsByFirstColors(TFastColorLookup& lookup, const std::vector<const uint8_t*>& sources,
                          const std::vector<uint8_t*>& dests, int width) {
  const int height = static_cast<int>(sources.size());
  // Per range (by its first row) and key: blue + 256 green + 65536 red of
  // the first color, plus one (0: the range has no color of that key).
  std::map<int, std::vector<uint32_t>> firsts;
  std::mutex firstsLock;
  ForEachRowRange(height, width, [&](int first, int end) {
    std::vector<uint32_t> found(TFastColorLookup::kKeys, 0);
    for (int y = first; y < end; ++y) {
      const uint8_t* row = sources[static_cast<size_t>(y)];
      // Row 0 runs to the right, row 1 to the left, and so on.
      const bool right = y % 2 == 0;
      for (int i = 0; i < width; ++i) {
        const uint8_t* pixel = row + 3 * static_cast<size_t>(right ? i : width - 1 - i);
        uint32_t& cell = found[TFastColorLookup::KeyOf(pixel[2], pixel[1], pixel[0])];
        if (cell == 0) cell = (pixel[0] | (uint32_t{pixel[1]} << 8) | (uint32_t{pixel[2]} << 16)) + 1;
      }
    }
    std::lock_guard lock(firstsLock);
    firsts[first] = std::move(found);
  });
  uint8_t r, g, b;
  for (unsigned key = 0; key < TFastColorLookup::kKeys; ++key) {
    if (lookup.Knows(key)) continue;
    for (const auto& [first, found] : firsts) {
      if (found[key] == 0) continue;
      const uint32_t color = found[key] - 1;
      lookup.MapColor(static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color),
                      r, g, b);
      break;
    }
  }
  ForEachRowRange(height, width, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const uint8_t* pixel = sources[static_cast<size_t>(y)];
      uint8_t* dest = dests[static_cast<size_t>(y)];
      for (int x = 0; x < width; ++x, pixel += 3)
        dest[x] = lookup.Known(TFastColorLookup::KeyOf(pixel[2], pixel[1], pixel[0]));
    }
  });
}

// Nearest colors without dither over the cores, for a picture big enough;
// false leaves the rows to the pixel mapper.
bool MapClosestOverCores(TColorLookup& lookup, TDIBReader& reader, ReducedRows& reduced, int width, int height) {
  if (RowThreads(height, width) <= 1) return false;
  auto* cached = dynamic_cast<TFastColorLookup*>(&lookup);
  auto* websafe = dynamic_cast<TNetscapeColorLookup*>(&lookup);
  auto* gray = dynamic_cast<TGrayScaleLookup*>(&lookup);
  auto* monochrome = dynamic_cast<TMonochromeLookup*>(&lookup);
  if (!cached && !websafe && !gray && !monochrome) return false;
  // Every row's address is taken here, on this thread.
  std::vector<const uint8_t*> sources(static_cast<size_t>(height));
  std::vector<uint8_t*> dests(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    sources[static_cast<size_t>(y)] = reader.RowPointer(y);
    dests[static_cast<size_t>(y)] = reduced.Row(y);
  }
  if (cached) {
    MapRowsByFirstColors(*cached, sources, dests, width);
  } else if (websafe) {
    MapRowsAlone(*websafe, sources, dests, width);
  } else if (gray) {
    MapRowsAlone(*gray, sources, dests, width);
  } else {
    MapRowsAlone(*monochrome, sources, dests, width);
  }
  return true;
}

// The best reduction of a 24-bit reader onto palette (1 to 256 colors),
// laid down as the other reductions lay theirs.
void RemapRows(TDIBReader& reader, std::span<const TPaletteColor> palette, TDitherKind ditherKind, TBitmap& result,
               int width, int height, const TReductionProgress& progress = {}) {
  std::vector<PALETTEENTRY> entries;
  for (const TPaletteColor& c : palette) entries.push_back({c.red, c.green, c.blue, 0});
  PaletteHandle handle(CreatePalette(PALETTE_VERSION, static_cast<uint16_t>(entries.size()), entries.data()));
  // The writer checks the layout and the size.
  { TDIBWriter writer(result, pf8bit, width, height, handle.get()); }
  // A table of the palette's own size: a GIF of 16 colors writes 4-bit codes.
  ReducedRows reduced(width, height, handle.get(), static_cast<unsigned>(palette.size()));
  std::vector<const uint8_t*> sources(static_cast<size_t>(height));
  std::vector<uint8_t*> dests(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    sources[static_cast<size_t>(y)] = reader.RowPointer(y);
    dests[static_cast<size_t>(y)] = reduced.Row(y);
  }
  // The rows go over the cores at once: only the start and the end are told.
  TellRows(progress, rsMapping, 0, height);
  RemapToPalette(palette, ditherKind, sources, dests, width);
  TellRows(progress, rsMapping, height, height);
  reduced.CommitTo(result);
}

std::vector<const uint8_t*> RowsOf(TDIBReader& reader, int height) {
  std::vector<const uint8_t*> rows(static_cast<size_t>(std::max(height, 0)));
  for (int y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = reader.RowPointer(y);
  return rows;
}

}  // namespace

void AddToHistogram(TColorHistogram& histogram, TBitmap& source) {
  if (source.Empty()) return;
  TDIBReader reader(source, pf24bit);
  histogram.AddRows(RowsOf(reader, source.Height()), source.Width());
}

std::unique_ptr<TBitmap> ReduceToBestPalette(TBitmap& source, std::span<const TPaletteColor> palette,
                                             TDitherKind ditherKind) {
  auto result = std::make_unique<TBitmap>();
  TDIBReader reader(source, pf24bit);
  if (palette.empty() || palette.size() > 256 || ditherKind > dkBurkes) return result;
  RemapRows(reader, palette, ditherKind, *result, source.Width(), source.Height());
  return result;
}

std::unique_ptr<TBitmap> ReduceToPalette(TBitmap& source, TPaletteReduction method, TDitherKind ditherKind,
                                         HPALETTE customPalette, int octreeBits, int colorCount,
                                         const TReductionProgress& progress) {
  auto result = std::make_unique<TBitmap>();
  if (method == prKeep) {
    result->Assign(&source);
    result->SetPixelFormat(pf24bit);
    return result;
  }

  // Declared so that leaving the scope, by giving up or by a failure,
  // releases the lookup, the mapper, the writer, the reader and last the
  // palette.
  PaletteHandle ownedPalette;
  HPALETTE palette = nullptr;
  std::unique_ptr<TDIBReader> reader;
  std::unique_ptr<TDIBWriter> writer;
  std::unique_ptr<TDitherEngine> mapper;
  std::unique_ptr<TColorLookup> lookup;

  reader = std::make_unique<TDIBReader>(source, pf24bit);
  if (method == prBest) {
    if (ditherKind > dkBurkes) return result;
    TColorHistogram histogram;
    const std::vector<const uint8_t*> rows = RowsOf(*reader, source.Height());
    if (progress) {
      // A row at a time, telling how far; the palette is chosen after.
      const int height = source.Height();
      TellRows(progress, rsBuildingPalette, 0, height);
      for (int row = 0; row < height; ++row) {
        histogram.AddRow(rows[static_cast<size_t>(row)], source.Width());
        TellRows(progress, rsBuildingPalette, row + 1, height);
      }
    } else {
      histogram.AddRows(rows, source.Width());
    }
    const std::vector<TPaletteColor> best = BuildBestPalette(histogram, colorCount);
    if (best.empty()) return result;
    RemapRows(*reader, best, ditherKind, *result, source.Width(), source.Height(), progress);
    return result;
  }

  const ReductionKind* reduction = KindForMethod(method);
  if (!reduction) return result;
  const ReductionInput input{&source, reader.get(), customPalette, octreeBits, progress};
  if (reduction->stockPalette) {
    palette = reduction->palette(input);
  } else {
    ownedPalette.reset(reduction->palette(input));
    palette = ownedPalette.get();
  }

  lookup = reduction->createLookup(palette);
  if (lookup->ColorCount() == 0) return result;

  const MapperKind* mapperKind = KindForDither(ditherKind);
  if (!mapperKind) return result;
  const int width = source.Width();
  const int height = source.Height();
  mapper = (*mapperKind)(width, *lookup);

  // The writer checks the layout and the size; the rows it would build are
  // laid down here.
  writer = std::make_unique<TDIBWriter>(*result, pf8bit, width, height, palette);
  ReducedRows reduced(width, height, palette);
  // Over the cores only the start and the end are told; row by row, how far.
  TellRows(progress, rsMapping, 0, height);
  const bool mapped = ditherKind == dkClosest && MapClosestOverCores(*lookup, *reader, reduced, width, height);
  for (int row = 0; row < height && !mapped; ++row) {
    const uint8_t* sourceRow = reader->RowPointer(row);
    MapRow(*mapper, sourceRow, reduced.Row(row));
    mapper->StartNextRow();
    TellRows(progress, rsMapping, row + 1, height);
  }
  if (mapped) TellRows(progress, rsMapping, height, height);

  lookup.reset();
  mapper.reset();
  writer.reset();
  reduced.CommitTo(*result);
  reader.reset();
  ownedPalette.reset();
  return result;
}

bool TRowReduction::Maps(TPaletteReduction method, TDitherKind ditherKind, HPALETTE customPalette) {
  return ditherKind == dkClosest && KindForMethod(method) &&
         (method != prCustom || (customPalette && GetPaletteEntryCount(customPalette) > 0));
}

TRowReduction::TRowReduction(TPaletteReduction method, TDitherKind ditherKind, HPALETTE customPalette, int octreeBits,
                             int width, int height, TReductionProgress progress)
    : width_(width), height_(height), progress_(std::move(progress)) {
  if (!Maps(method, ditherKind, customPalette)) throw Exception("The reduction does not go row by row");
  const ReductionKind& kind = *KindForMethod(method);
  if (kind.fromPicture) {
    // As OctreePalette and OctreeSystemPalette build theirs.
    buildsPalette_ = true;
    builder_ = method == prOctree ? std::make_unique<TOptimizedPaletteBuilder>(OctreeColors(octreeBits), 8, false)
                                  : std::make_unique<TOptimizedPaletteBuilder>(256, 8, true);
    return;
  }
  const ReductionInput input{nullptr, nullptr, customPalette, octreeBits, progress_};
  if (kind.stockPalette) {
    palette_ = kind.palette(input);
  } else {
    ownedPalette_.reset(kind.palette(input));
    palette_ = ownedPalette_.get();
  }
  lookup_ = kind.createLookup(palette_);
}

TRowReduction::~TRowReduction() = default;

void TRowReduction::AddRows(std::span<const uint8_t* const> rows) {
  if (!builder_) return;
  if (added_ == 0) TellRows(progress_, rsBuildingPalette, 0, height_);
  for (const uint8_t* row : rows) {
    builder_->AddRow(row, width_);
    TellRows(progress_, rsBuildingPalette, ++added_, height_);
  }
}

void TRowReduction::UsePalette() {
  if (lookup_ && mapper_) return;
  if (builder_) {
    ownedPalette_.reset(builder_->CreatePalette());
    palette_ = ownedPalette_.get();
    builder_.reset();
    lookup_ = CreateColorLookup<TFastColorLookup>(palette_);
  }
  table_ = TableOf(palette_);
  mapper_ = CreateDitherEngine<TDitherEngine>(width_, *lookup_);
}

const std::vector<RGBQUAD>& TRowReduction::Table() {
  UsePalette();
  return table_;
}

void TRowReduction::MapRows(std::span<const uint8_t* const> sources, std::span<uint8_t* const> dests) {
  UsePalette();
  const size_t count = std::min(sources.size(), dests.size());
  VisitLookup(*lookup_, [&](auto& lookup) {
    using Lookup = std::remove_cvref_t<decltype(lookup)>;
    if constexpr (std::is_same_v<Lookup, TFastColorLookup> || std::is_same_v<Lookup, TColorLookup>) {
      // The cached answers depend on the order: the serpentine scan.
      for (size_t i = 0; i < count; ++i) {
        MapRow(*mapper_, sources[i], dests[i]);
        mapper_->StartNextRow();
      }
    } else if constexpr (std::is_same_v<Lookup, TNetscapeColorLookup>) {
      // Each channel's share of the web-safe index, by table.
      static const auto shares = [] {
        std::array<std::array<uint8_t, 256>, 3> t{};
        for (unsigned v = 0; v < 256; ++v) {
          const auto step = static_cast<uint8_t>((v + 3u) / 51u);
          t[0][v] = step;
          t[1][v] = static_cast<uint8_t>(6u * step);
          t[2][v] = static_cast<uint8_t>(36u * step);
        }
        return t;
      }();
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* pixel = sources[i];
        uint8_t* dest = dests[i];
        for (int x = 0; x < width_; ++x, pixel += 3)
          dest[x] = static_cast<uint8_t>(shares[0][pixel[0]] + shares[1][pixel[1]] + shares[2][pixel[2]]);
      }
    } else {
      // A formula for each pixel alone: any order gives the same, and a
      // plain loop runs the faster.
      uint8_t r, g, b;
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* pixel = sources[i];
        uint8_t* dest = dests[i];
        for (int x = 0; x < width_; ++x, pixel += 3) dest[x] = lookup.MapColor(pixel[2], pixel[1], pixel[0], r, g, b);
      }
    }
  });
}
