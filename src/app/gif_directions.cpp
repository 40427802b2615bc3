#include "app/gif_directions.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/gif_strips.h"
#include "app/picture_kind.h"
#include "app/transparency.h"
#include "gif/gif_image.h"
#include "lzw/lzw_row_decoder.h"
#include "platform/bitmap.h"
#include "platform/bitmap_parallel.h"
#include "platform/bmp_codec.h"
#include "platform/exceptions.h"
#include "platform/exif.h"
#include "platform/jpeg.h"
#include "platform/jpeg_codec.h"
#include "platform/raw_buffer.h"
#include "platform/strip_ring.h"
#include "raster/frame_compose.h"

namespace {

// A new document with the run's settings; the window's runs keep a new
// document's defaults.
std::unique_ptr<TGIFImage> NewDocument(const ConvertOptions& options) {
  auto gif = std::make_unique<TGIFImage>();
  gif->ReductionMethod = options.reduction;
  gif->DitherKind = options.dither;
  gif->ReductionBitCount = options.reductionBits;
  gif->ReductionColorCount = options.colors;
  gif->EncoderKind = options.encoder;
  gif->OnProgress = options.progress;
  return gif;
}

// The reduction's steps, told as stages of their own within the reducing.
constexpr char kBuildingPalette[] = "Building the palette...";
constexpr char kMappingColors[] = "Mapping colors...";

// With options.tellStages, the steps of a reduction (the palette being
// built, the rows being mapped) told as stages of their own with their
// percent, from sender.
class ReductionStages {
 public:
  ReductionStages(const ConvertOptions& options, TObject& sender) : options_(options), sender_(sender) {}
  ReductionStages(const ReductionStages&) = delete;
  ReductionStages& operator=(const ReductionStages&) = delete;

  // What the steps are told to: nothing without options.tellStages.
  TReductionProgress Progress() {
    if (!options_.tellStages || !options_.progress) return nullptr;
    return [this](TReductionStep step, int rows, int height) { Tell(step, rows, height); };
  }
  // Ends the stage under way, if any, at percent.
  void End(uint8_t percent) {
    if (open_) options_.progress(sender_, psEnding, percent, false, TRect{}, open_);
    open_ = nullptr;
  }

 private:
  const ConvertOptions& options_;
  TObject& sender_;
  const char* open_ = nullptr;  // the step's stage under way

  void Tell(TReductionStep step, int rows, int height) {
    const char* message = step == rsBuildingPalette ? kBuildingPalette : kMappingColors;
    if (open_ != message) {
      End(100);
      open_ = message;
      options_.progress(sender_, psStarting, 0, false, TRect{}, message);
    }
    // A step that goes over the cores tells only its start and its end: until
    // then its stage shows the time it has taken, not a percent stuck at 0.
    if (rows == 0) return;
    const auto percent = static_cast<uint8_t>(int64_t{rows} * 100 / height);
    options_.progress(sender_, psRunning, percent, false, TRect{}, message);
    // What the document does with the rows after is a stage of its own.
    if (step == rsMapping && rows == height) End(100);
  }
};

// Runs work, which hands gif a bitmap to reduce, as the stage of reducing
// colors; with options.tellStages the palette being built and the rows
// being mapped show within it as stages with their percent.
template <class Work>
void RunReduceStage(const ConvertOptions& options, TGIFImage& gif, Work&& work) {
  if (!options.tellStages || !options.progress) {
    work();
    return;
  }
  ReductionStages stages(options, gif);
  gif.ReductionProgress = stages.Progress();
  RunStepStage(options, gif, "Reducing colors...", [&] {
    try {
      work();
    } catch (...) {
      stages.End(0);
      gif.ReductionProgress = nullptr;
      throw;
    }
    stages.End(100);
    gif.ReductionProgress = nullptr;
  });
}

constexpr int kPaletteStripRows = 64;

// Every row to reduction's palette, top row first, the strips read ahead
// on a thread of their own when a CPU is to be had. Each strip's buffer
// ends with where its rows start in it (a BMP's lie bottom row first).
void AddRowsByStrips(const TrueColorRows& rows, TRowReduction& reduction) {
  const size_t pixelBytes = BytesPerScanline(rows.width, 24) * size_t{kPaletteStripRows};
  StripRing ring((rows.height + kPaletteStripRows - 1) / kPaletteStripRows,
                 pixelBytes + sizeof(size_t) * kPaletteStripRows, true, [&](int strip, uint8_t* buffer) {
                   const int first = strip * kPaletteStripRows;
                   uint8_t* starts[kPaletteStripRows];
                   rows.read(first, std::min(kPaletteStripRows, rows.height - first), buffer, starts);
                   for (int i = 0; i < kPaletteStripRows && first + i < rows.height; ++i) {
                     const size_t offset = static_cast<size_t>(starts[i] - buffer);
                     std::memcpy(buffer + pixelBytes + sizeof offset * static_cast<size_t>(i), &offset, sizeof offset);
                   }
                 });
  for (int first = 0, strip = 0; first < rows.height; first += kPaletteStripRows, ++strip) {
    const uint8_t* buffer = ring.Strip(strip);
    const int count = std::min(kPaletteStripRows, rows.height - first);
    const uint8_t* starts[kPaletteStripRows];
    for (int i = 0; i < count; ++i) {
      size_t offset;
      std::memcpy(&offset, buffer + pixelBytes + sizeof offset * static_cast<size_t>(i), sizeof offset);
      starts[i] = buffer + offset;
    }
    reduction.AddRows(std::span<const uint8_t* const>(starts, static_cast<size_t>(count)));
  }
}

// The GIF file of a picture whose rows come a strip at a time
// (GifGoesByStrips holds). A palette made for the picture is built in a
// pass over the rows first, told as its stage; the rows that again gives
// (the same rows read anew) are then mapped and encoded, which the
// document's converting tells.
void WriteGifInTwoPasses(const TrueColorRows& rows, const std::function<TrueColorRows()>& again,
                         const ConvertOptions& options, TStream& target) {
  TGIFImage sender;  // of the stages, as the document is on the whole path
  ReductionStages stages(options, sender);
  try {
    TRowReduction reduction(options.reduction, options.dither, nullptr, options.reductionBits, rows.width, rows.height,
                            stages.Progress());
    if (reduction.BuildsPalette()) {
      AddRowsByStrips(rows, reduction);
      stages.End(100);
      WriteGifByStrips(again(), reduction, options, target);
    } else {
      WriteGifByStrips(rows, reduction, options, target);
    }
  } catch (...) {
    stages.End(0);
    throw;
  }
}

template <typename Graphic>
std::unique_ptr<Graphic> LoadSource(TStream& source, const ConvertOptions& options) {
  auto graphic = std::make_unique<Graphic>();
  graphic->OnProgress = options.progress;
  graphic->OnWarning = options.warning;
  graphic->LoadFromStream(source);
  return graphic;
}

std::unique_ptr<TGIFImage> NewSource(const ConvertOptions& options) {
  auto gif = NewDocument(options);
  // The source document's warnings, as it reads and as it draws.
  if (options.warning) {
    gif->WarningHandler = [warning = options.warning](TObject&, int, const std::string& message) { warning(message); };
  }
  return gif;
}

std::unique_ptr<TGIFImage> LoadGif(TStream& source, const ConvertOptions& options) {
  auto gif = NewSource(options);
  gif->LoadFromStream(source);
  return gif;
}

// The rows of a first frame that is the picture as it stands, handed over
// as the document reads them, with the color table of their indexes.
using FirstFrameRows = std::function<void(TLZWRowDecoder& rows, const std::vector<RGBQUAD>& table)>;

// LoadGif for "gif -> bmp" and "gif -> jpg". Where those take the first
// frame's picture as it stands (GifPicture) and that picture is the
// frame's own indexes (and its size at most largest each way, which the
// target can take), the frame's rows go to save as they are decoded,
// not into the document; the frames after it are read over without their
// pixels (warning and failing as ever) and null comes back, save having
// made the target.
std::unique_ptr<TGIFImage> LoadGifOrRows(TStream& source, const ConvertOptions& options, int largest,
                                         const FirstFrameRows& save) {
  auto gif = NewSource(options);
  bool saved = false;
  if (options.frame == 1 && !options.background && !options.resize) {
    gif->ImageDataReader = [&](TGIFSubImage& frame, TStream& stream) {
      const TWarningSink warn = [&frame](const std::string& message) { frame.ReportWarning(1, message); };
      if (saved) {
        SkipImageData(stream, frame.Width(), frame.Height(), warn);
        return true;
      }
      if (!gif->FirstFrameIsItsIndexes(frame) || frame.Width() > largest || frame.Height() > largest) return false;
      saved = true;
      TLZWRowDecoder rows(stream, frame.Width(), frame.Height(), frame.IsInterlaced(), ImageDataFill(frame), warn);
      save(rows, frame.RenderingTable());
      rows.Finish();
      return true;
    };
  }
  gif->LoadFromStream(source);
  gif->ImageDataReader = nullptr;
  if (saved) return nullptr;
  return gif;
}

// The rows as the 8-bit BMP file of their indexes into table, a strip at a
// time, each where it goes.
void SaveBmpRows(TLZWRowDecoder& rows, const std::vector<RGBQUAD>& table, TStream& target) {
  BmpRowWriter writer(target, rows.Width(), rows.Height(), table);
  const int width = rows.Width();
  const int height = rows.Height();
  const size_t stride = writer.RowBytes();
  const int stripRows = std::min(height, static_cast<int>(std::clamp<size_t>((size_t{256} << 10) / stride, 16, 256)));
  const auto make = [&](int index, uint8_t* buffer) {
    const int count = std::min(stripRows, height - index * stripRows);
    // In file order, the strip's bottom row first; the padding is 0.
    std::vector<uint8_t*> pointers(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      uint8_t* row = buffer + stride * static_cast<size_t>(count - 1 - i);
      std::fill(row + width, row + stride, 0);
      pointers[static_cast<size_t>(i)] = row;
    }
    rows.ReadRows(pointers.data(), count);
  };
  // Strips decoded ahead, on a thread of their own where a CPU is to be
  // had, while the file takes an earlier one.
  const int strips = (height + stripRows - 1) / stripRows;
  StripRing ring(strips, stride * static_cast<size_t>(stripRows), RowThreads(height, width) > 1, make);
  for (int index = 0; index < strips; ++index) {
    const int first = index * stripRows;
    writer.WriteRows(first, std::min(stripRows, height - first), ring.Strip(index));
  }
}

// The rows, through table into 24 bits, compressed into target.
void CompressJpegRows(TLZWRowDecoder& rows, const std::vector<RGBQUAD>& table, int quality, TStream& target) {
  const int width = rows.Width();
  const int height = rows.Height();
  // Each index's blue, green and red in one word, stored four bytes at a
  // time over a row three bytes a pixel (the fourth overwritten next).
  uint32_t colors[256];
  for (size_t i = 0; i < 256; ++i) {
    colors[i] = uint32_t{table[i].rgbBlue} | uint32_t{table[i].rgbGreen} << 8 | uint32_t{table[i].rgbRed} << 16;
  }
  const size_t stride = size_t{3} * static_cast<size_t>(width);
  RawBuffer indexes(static_cast<size_t>(width) * kJpegStripRows);
  const auto make = [&](int index, uint8_t* buffer) {
    const int count = std::min(kJpegStripRows, height - index * kJpegStripRows);
    uint8_t* strip = indexes.data();
    uint8_t* pointers[kJpegStripRows] = {};
    for (int i = 0; i < count; ++i) pointers[i] = strip + static_cast<size_t>(width) * static_cast<size_t>(i);
    rows.ReadRows(pointers, count);
    for (int i = 0; i < count; ++i) {
      const uint8_t* in = pointers[i];
      uint8_t* row = buffer + stride * static_cast<size_t>(i);
      for (int x = 0; x < width; ++x) std::memcpy(row + size_t{3} * static_cast<size_t>(x), &colors[in[x]], 4);
    }
  };
  // Strips decoded and expanded ahead, on a thread of their own where a CPU
  // is to be had, while the compressor works on an earlier one.
  StripRing ring((height + kJpegStripRows - 1) / kJpegStripRows, stride * kJpegStripRows + 1,
                 RowThreads(height, width) > 1, make);
  CompressJpeg(
      width, height, JpegRowLayout::kBgr, quality,
      [&](int first, int count, uint8_t** out) {
        uint8_t* strip = ring.Strip(first / kJpegStripRows);
        for (int i = 0; i < count; ++i) out[i] = strip + stride * static_cast<size_t>(i);
      },
      [&](const uint8_t* bytes, size_t count) { target.WriteBuffer(bytes, static_cast<int64_t>(count)); });
}

// The bitmap "gif -> bmp" writes and "gif -> jpg" compresses, handed over:
// the document is not used again. For the first frame without a background
// it is what a bitmap taking the document would hold: the document's own
// bitmap (made of the frame's own pixels where its rendering would copy
// them unchanged), or an empty one for a document without frames; a copy
// would hold one more picture's worth of memory for nothing. Any other
// frame, and any frame on a background, is the screen composed up to that
// frame.
[[noreturn]] void NoFrame(int frame, int count) {
  throw Exception("no frame " + std::to_string(frame) + " (the picture has " + std::to_string(count) +
                  (count == 1 ? " frame)" : " frames)"));
}

// Whether the picture is the document's own bitmap: the first frame
// without a background (the last of a single frame is its first).
bool IsDocumentBitmap(TGIFImage& gif, const ConvertOptions& options) {
  const bool first = options.frame == 1 || (options.frame == -1 && gif.Frames().ItemCount() <= 1);
  return first && !options.background;
}

// The frame (from 0) whose composed screen is the picture; -1 for the
// first of a document without frames, an empty picture. Raises for a frame
// the document lacks.
int ComposedIndex(const TFrameComposer& composer, const ConvertOptions& options) {
  if (options.frame == 1 && composer.Count() == 0) return -1;
  // -1 is the last frame.
  const int frame = options.frame < 0 ? composer.Count() + 1 + options.frame : options.frame;
  if (frame < 1 || frame > composer.Count()) NoFrame(options.frame, composer.Count());
  return frame - 1;
}

std::unique_ptr<TBitmap> GifPicture(TGIFImage& gif, const ConvertOptions& options) {
  if (IsDocumentBitmap(gif, options)) {
    std::unique_ptr<TBitmap> bitmap = gif.TakeLastDocumentBitmap();
    return bitmap ? std::move(bitmap) : std::make_unique<TBitmap>();
  }
  TFrameComposer composer(gif, options.background);
  const int index = ComposedIndex(composer, options);
  return index < 0 ? std::make_unique<TBitmap>() : composer.Compose(index);
}

// Whether the picture is the screen around a smaller first frame, which
// goes to a BMP or JPEG target by bands (DrawDocumentRows).
bool ScreenGoesByBands(TGIFImage& gif, const ConvertOptions& options) {
  return options.frame == 1 && !options.background && !options.resize && gif.FirstFrameLeavesScreen() &&
         gif.Width() > 0 && gif.Height() > 0;
}

// The screen composed up to frame index, as SaveAs writes its 24-bit
// bitmap into a BMP or JPEG target, made and written a band of rows at a
// time instead of whole.
void SaveComposedRows(PictureKind kind, TFrameComposer& composer, int index, int width, int height, NewTarget& target,
                      const ConvertOptions& options) {
  const size_t stride = BytesPerScanline(width, 24);
  std::vector<uint8_t> band(stride * kJpegStripRows, 0);
  if (kind == PictureKind::kBmp) {
    BmpRowWriter writer(target.Stream(), width, height);
    for (int first = 0; first < height; first += kJpegStripRows) {
      const int count = std::min(kJpegStripRows, height - first);
      // In file order, the band's bottom row first.
      for (int i = 0; i < count; ++i) {
        composer.ComposeRows(index, first + i, 1, band.data() + stride * static_cast<size_t>(count - 1 - i), stride);
      }
      writer.WriteRows(first, count, band.data());
    }
    return;
  }
  TJPEGImage jpeg;
  jpeg.OnProgress = options.progress;
  RunStepStage(options, jpeg, "Compressing...", [&] {
    CompressJpeg(
        width, height, JpegRowLayout::kBgr, options.jpegQuality,
        [&](int first, int count, uint8_t** rows) {
          composer.ComposeRows(index, first, count, band.data(), stride);
          for (int i = 0; i < count; ++i) rows[i] = band.data() + stride * static_cast<size_t>(i);
        },
        [&](const uint8_t* bytes, size_t count) { target.Stream().WriteBuffer(bytes, static_cast<int64_t>(count)); });
  });
}

// The screen as GifPicture composes it for a frame other than the first
// or on a background, made and written into a BMP or JPEG target a band of
// rows at a time; false, with nothing written, where GifPicture takes the
// document's own bitmap or the picture is to be resized. Fails as
// GifPicture and saving its bitmap fail.
bool SaveComposedPicture(PictureKind kind, TGIFImage& gif, NewTarget& target, const ConvertOptions& options) {
  if (IsDocumentBitmap(gif, options) || options.resize) return false;
  TFrameComposer composer(gif, options.background);
  const int index = ComposedIndex(composer, options);
  const int width = gif.Header().LogicalWidth, height = gif.Header().LogicalHeight;
  if (index < 0 || width <= 0 || height <= 0) RequirePixels(nullptr);
  SaveComposedRows(kind, composer, index, width, height, target, options);
  return true;
}

}  // namespace

void BmpToGif(TStream& source, NewTarget& target, const ConvertOptions& options) {
  // An uncompressed 24-bit file that the settings map pixel by pixel, at
  // its size, goes a strip at a time; any other is loaded whole.
  const int64_t start = source.Position();
  if (std::unique_ptr<BmpRowReader> reader = BmpRowReader::Open(source)) {
    if (GifGoesByStrips(options, reader->Width(), reader->Height())) {
      const TrueColorRows rows{
          reader->Width(), reader->Height(),
          [&](int first, int count, uint8_t* buffer, uint8_t** out) { reader->ReadRows(first, count, buffer, out); }};
      // The file is read again by seeking.
      WriteGifInTwoPasses(
          rows, [&] { return rows; }, options, target.Stream());
      return;
    }
    source.SetPosition(start);
  }
  std::unique_ptr<TBitmap> bitmap = ResizedPicture(RequirePixels(LoadSource<TBitmap>(source, options)), options);
  auto gif = NewDocument(options);
  // The bitmap is not used again: the document lets it go once reduced.
  RunReduceStage(options, *gif, [&] { gif->TakeBitmap(std::move(bitmap)); });
  gif->SaveToStream(target.Stream());
}

void JpegToGif(TStream& source, NewTarget& target, const ConvertOptions& options) {
  auto jpeg = LoadSource<TJPEGImage>(source, options);
  // A color picture kept as it stands, whose pixels the settings map one
  // by one, is decoded and mapped a strip at a time.
  const bool upright = !options.autoOrient || JpegOrientation(jpeg->Data().data(), jpeg->Data().size()) == 1;
  if (std::unique_ptr<JpegStripDecoder> decoder = upright ? jpeg->OpenStrips() : nullptr;
      decoder && GifGoesByStrips(options, decoder->Width(), decoder->Height())) {
    const size_t stride = BytesPerScanline(decoder->Width(), 24);
    const auto rowsOf = [&] {
      return TrueColorRows{decoder->Width(), decoder->Height(), [&](int, int count, uint8_t* buffer, uint8_t** out) {
                             for (int i = 0; i < count; ++i) out[i] = buffer + stride * static_cast<size_t>(i);
                             decoder->ReadRows(out, count);
                           }};
    };
    // Read again, the picture is decoded anew; its warnings are those of
    // one decoding.
    WriteGifInTwoPasses(
        rowsOf(),
        [&] {
          decoder = jpeg->OpenStrips();
          return rowsOf();
        },
        options, target.Stream());
    for (const std::string& text : decoder->Warnings()) jpeg->Warning(text);
    return;
  }
  // The document takes a JPEG as the bitmap it decodes to, handed over
  // rather than copied; the JPEG picture and its compressed data are gone
  // before the reduction.
  std::unique_ptr<TBitmap> picture = RequirePixels(JpegSourcePicture(*jpeg, options));
  jpeg.reset();
  auto gif = NewDocument(options);
  RunReduceStage(options, *gif, [&] { gif->TakeBitmap(std::move(picture)); });
  gif->SaveToStream(target.Stream());
}

void GifToBmp(TStream& source, NewTarget& target, const ConvertOptions& options) {
  auto gif = LoadGifOrRows(source, options, 0xFFFF, [&](TLZWRowDecoder& rows, const std::vector<RGBQUAD>& table) {
    SaveBmpRows(rows, table, target.Stream());
  });
  if (!gif) return;
  if (ScreenGoesByBands(*gif, options)) {
    // The screen around a smaller first frame, a band of rows at a time,
    // each where it goes in the file.
    TBitmap band;
    const int height = gif->Height();
    gif->DrawDocumentRows(band, 0, std::min(kJpegStripRows, height));
    BmpRowWriter writer(target.Stream(), band, height);
    for (int first = 0; first < height; first += kJpegStripRows) {
      const int count = std::min(kJpegStripRows, height - first);
      if (first > 0) gif->DrawDocumentRows(band, first, count);
      for (int i = 0; i < count; ++i) writer.WriteRows(first + i, 1, band.ScanLine(i));
    }
    return;
  }
  if (SaveComposedPicture(PictureKind::kBmp, *gif, target, options)) return;
  ResizedPicture(RequirePixels(GifPicture(*gif, options)), options)->SaveToStream(target.Stream());
}

namespace {

void SaveAs(PictureKind kind, std::unique_ptr<TBitmap> picture, NewTarget& target, const ConvertOptions& options) {
  if (kind == PictureKind::kBmp) {
    picture->SaveToStream(target.Stream());
    return;
  }
  if (kind != PictureKind::kJpeg) {
    KindEntryOf(kind).save(std::move(picture), target.Stream(), options);
    return;
  }
  TJPEGImage jpeg;
  jpeg.OnProgress = options.progress;
  jpeg.CompressionQuality = options.jpegQuality;
  jpeg.TakeBitmap(std::move(picture));
  RunStepStage(options, jpeg, "Compressing...", [&] { jpeg.SaveToStream(target.Stream()); });
}

// The screen as it shows a frame, with what no frame covers transparent:
// pf32bit with opacity where anything is transparent, else pf24bit.
std::unique_ptr<TBitmap> ScreenPicture(TFrameComposer& composer, int index, int width, int height) {
  const std::vector<uint32_t>& screen = composer.ComposeScreen(index);
  const bool opaque = std::all_of(screen.begin(), screen.end(), [](uint32_t pixel) { return pixel != 0; });
  const TPixelFormat format = opaque ? pf24bit : pf32bit;
  const int step = opaque ? 3 : 4;
  const uint32_t rowBytes = BytesPerScanline(width, BitsPerPixelOf(format));
  std::vector<uint8_t> rows(size_t{rowBytes} * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    uint8_t* out = rows.data() + size_t{rowBytes} * static_cast<size_t>(y);
    for (int x = 0; x < width; ++x, out += step) {
      const uint32_t pixel = screen[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      out[0] = static_cast<uint8_t>(pixel);
      out[1] = static_cast<uint8_t>(pixel >> 8);
      out[2] = static_cast<uint8_t>(pixel >> 16);
      if (!opaque) out[3] = pixel == 0 ? 0 : 0xFF;
    }
  }
  auto picture = std::make_unique<TBitmap>();
  picture->Reset(width, height, format, std::move(rows), {}, bmDIB);
  if (!opaque) picture->AlphaFormat = afDefined;
  return picture;
}

}  // namespace

// Without a background a GIF's transparency becomes opacity, which targets
// without it show composed over white, as the screen does; a first frame
// that covers everything stays the document's own (palette) bitmap.
std::unique_ptr<TBitmap> LoadGifPicture(TStream& source, const ConvertOptions& options) {
  auto gif = LoadGif(source, options);
  if (!options.background) {
    TFrameComposer composer(*gif, std::nullopt);
    // -1 is the last frame.
    const int frame = options.frame < 0 ? composer.Count() + 1 + options.frame : options.frame;
    if (frame >= 1 && frame <= composer.Count()) {
      std::unique_ptr<TBitmap> screen =
          ScreenPicture(composer, frame - 1, gif->Header().LogicalWidth, gif->Header().LogicalHeight);
      if (screen->PixelFormat() == pf32bit || frame > 1) return ResizedPicture(std::move(screen), options);
    }
  }
  return ResizedPicture(GifPicture(*gif, options), options);
}

void SaveGifPicture(std::unique_ptr<TBitmap> picture, TStream& target, const ConvertOptions& options) {
  auto gif = NewDocument(options);
  RunReduceStage(options, *gif, [&] {
    gif->TakeBitmap(KeyedForGif(std::move(picture), options.background.value_or(kDefaultBackground)));
  });
  gif->SaveToStream(target);
}

void GifFramesToTargets(PictureKind kind, TStream& source, const ConvertOptions& options,
                        const FrameTargets& targetFor) {
  auto gif = LoadGif(source, options);
  TFrameComposer composer(*gif, options.background);
  if (composer.Count() == 0) RequirePixels(nullptr);
  const uint64_t width = gif->Header().LogicalWidth, height = gif->Header().LogicalHeight;
  const uint64_t pixels = static_cast<uint64_t>(composer.Count()) * width * height;
  if (pixels > kMostFramePixels) {
    throw Exception(std::to_string(composer.Count()) + " frames of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels are " + std::to_string(pixels) +
                    " pixels to draw, more than the limit of " + std::to_string(kMostFramePixels));
  }
  // Kinds with opacity keep what the screen leaves transparent.
  const bool opacity = !options.background && KindEntryOf(kind).keepsOpacity;
  const int last = options.lastFrame == 0 ? composer.Count() : options.lastFrame;
  if (last > composer.Count()) NoFrame(last, composer.Count());
  for (int frame = options.firstFrame; frame <= last; ++frame) {
    if (NewTarget* target = targetFor(frame)) {
      if (!opacity && !options.resize && (kind == PictureKind::kBmp || kind == PictureKind::kJpeg) && width > 0 &&
          height > 0) {
        SaveComposedRows(kind, composer, frame - 1, static_cast<int>(width), static_cast<int>(height), *target,
                         options);
        continue;
      }
      std::unique_ptr<TBitmap> picture =
          opacity ? ScreenPicture(composer, frame - 1, gif->Header().LogicalWidth, gif->Header().LogicalHeight)
                  : RequirePixels(composer.Compose(frame - 1));
      SaveAs(kind, ResizedPicture(std::move(picture), options), *target, options);
    }
  }
}

void GifToJpeg(TStream& source, NewTarget& target, const ConvertOptions& options) {
  // A larger picture fails in the compressor, once the whole file is read.
  auto gif =
      LoadGifOrRows(source, options, kJpegMaxDimension, [&](TLZWRowDecoder& rows, const std::vector<RGBQUAD>& table) {
        CompressJpegRows(rows, table, options.jpegQuality, target.Stream());
      });
  if (!gif) return;
  if (ScreenGoesByBands(*gif, options)) {
    // The screen around a smaller first frame (which may be vast for a
    // tiny frame) goes to the compressor a band of rows at a time.
    TBitmap band;
    gif->DrawDocumentRows(band, 0, std::min(kJpegStripRows, gif->Height()));
    const bool direct = band.PixelFormat() == pf24bit || band.BitsPerPixel() == 32;
    const JpegRowLayout layout = band.PixelFormat() == pf24bit || !direct ? JpegRowLayout::kBgr : JpegRowLayout::kBgrx;
    const size_t stride = size_t{3} * static_cast<size_t>(gif->Width());
    RawBuffer expanded(direct ? 0 : stride * kJpegStripRows);
    CompressJpeg(
        gif->Width(), gif->Height(), layout, options.jpegQuality,
        [&](int first, int count, uint8_t** rows) {
          if (first > 0) gif->DrawDocumentRows(band, first, count);
          if (!direct) band.ExpandRows(0, count, expanded.data(), stride);
          for (int i = 0; i < count; ++i) {
            rows[i] = direct ? band.ScanLine(i) : expanded.data() + stride * static_cast<size_t>(i);
          }
        },
        [&](const uint8_t* bytes, size_t count) { target.Stream().WriteBuffer(bytes, static_cast<int64_t>(count)); });
    return;
  }
  if (SaveComposedPicture(PictureKind::kJpeg, *gif, target, options)) return;
  TJPEGImage jpeg;
  jpeg.OnProgress = options.progress;
  jpeg.CompressionQuality = options.jpegQuality;
  std::unique_ptr<TBitmap> picture = ResizedPicture(RequirePixels(GifPicture(*gif, options)), options);
  // The frames' pixels need not wait for the compressor.
  gif.reset();
  jpeg.TakeBitmap(std::move(picture));
  RunStepStage(options, jpeg, "Compressing...", [&] { jpeg.SaveToStream(target.Stream()); });
}
