#include "colorreduce/reduction.h"

#include <algorithm>

#include "colorreduce/color_lookup.h"
#include "colorreduce/dib.h"
#include "colorreduce/dither_engine.h"
#include "colorreduce/ditherers.h"
#include "colorreduce/fixed_palettes.h"
#include "colorreduce/octree.h"
#include "platform/bitmap.h"

namespace {

struct ReductionInput {
  TBitmap& source;
  TDIBReader& reader;  // source's 24-bit rows
  HPALETTE customPalette;
  int octreeBits;
};

struct ReductionKind {
  HPALETTE (*palette)(const ReductionInput&);  // a new palette, or the stock one
  ColorLookupFactory createLookup;
  bool stockPalette;  // the platform's own: never released here
};

HPALETTE StockPalette(const ReductionInput&) { return GetStockPalette(); }
HPALETTE HalftonePalette(const ReductionInput&) { return CreateScreenHalftonePalette(); }
HPALETTE SystemGrayPalette(const ReductionInput&) { return CreateSystemGrayPalette(); }
HPALETTE BlackWhitePalette(const ReductionInput&) { return CreateBlackWhitePalette(); }
HPALETTE GrayRampPalette(const ReductionInput&) { return CreateGrayRampPalette(); }
HPALETTE WebSafePalette(const ReductionInput&) { return CreateWebSafePalette(); }
HPALETTE CustomPalette(const ReductionInput& in) { return in.customPalette ? CopyPalette(in.customPalette) : nullptr; }

HPALETTE OctreePalette(const ReductionInput& in) {
  // 2^bits colors with the shift count taken modulo 32; a palette holds at
  // most 256, so larger counts give 256.
  const uint32_t colors = uint32_t{1} << (static_cast<uint32_t>(in.octreeBits) & 31u);
  return BuildOptimizedPalette(in.reader, static_cast<int>(std::min<uint32_t>(colors, 256)), 8, false);
}

HPALETTE OctreeSystemPalette(const ReductionInput& in) {
  return BuildOptimizedPaletteFromBitmap(in.source, 256, 8, true);
}

const ReductionKind* KindForMethod(TPaletteReduction method) {
  static const ReductionKind kinds[] = {
      {StockPalette, CreateColorLookup<TFastColorLookup>, true},           // prSystem20
      {HalftonePalette, CreateColorLookup<TFastColorLookup>, false},       // prHalftone
      {SystemGrayPalette, CreateColorLookup<TFastColorLookup>, false},     // prSystemGray
      {BlackWhitePalette, CreateColorLookup<TMonochromeLookup>, false},    // prBlackWhite
      {GrayRampPalette, CreateColorLookup<TGrayScaleLookup>, false},       // prGrayRamp
      {WebSafePalette, CreateColorLookup<TNetscapeColorLookup>, false},    // prWebSafe
      {OctreePalette, CreateColorLookup<TFastColorLookup>, false},         // prOctree
      {OctreeSystemPalette, CreateColorLookup<TFastColorLookup>, false},   // prOctreeSystem
      {CustomPalette, CreateColorLookup<TFastColorLookup>, false},         // prCustom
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

}  // namespace

std::unique_ptr<TBitmap> ReduceToPalette(TBitmap& source, TPaletteReduction method, TDitherKind ditherKind,
                                         HPALETTE customPalette, int octreeBits) {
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

  const ReductionKind* reduction = KindForMethod(method);
  if (!reduction) return result;
  const ReductionInput input{source, *reader, customPalette, octreeBits};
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

  writer = std::make_unique<TDIBWriter>(*result, pf8bit, width, height, palette);
  for (int row = 0; row < height; ++row) {
    const uint8_t* sourceRow = reader->RowPointer(row);
    uint8_t* destRow = writer->RowPointer(row);
    MapRow(*mapper, sourceRow, destRow);
    mapper->StartNextRow();
  }

  lookup.reset();
  mapper.reset();
  // Committed here rather than by the destructor, so that a failed load
  // reaches the caller.
  writer->CommitToBitmap();
  writer->DropDIB();
  writer.reset();
  reader.reset();
  ownedPalette.reset();
  return result;
}
