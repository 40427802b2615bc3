#include "app/directions.h"

#include <memory>

#include "app/gif_directions.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/exif.h"
#include "platform/jpeg.h"
#include "raster/orientation.h"

const std::array<Direction, kDirectionCount>& Directions() {
  static constexpr std::array<Direction, kDirectionCount> table = {{
      {"bmp -> jpg", "bmp2jpg", ".jpg"},
      {"bmp -> gif", "bmp2gif", ".gif"},
      {"jpg -> bmp", "jpg2bmp", ".bmp"},
      {"jpg -> gif", "jpg2gif", ".gif"},
      {"gif -> bmp", "gif2bmp", ".bmp"},
      {"gif -> jpg", "gif2jpg", ".jpg"},
  }};
  return table;
}

int ParseDirection(std::string_view text) {
  const auto& table = Directions();
  for (int i = 0; i < kDirectionCount; ++i) {
    if (text == table[i].label || text == table[i].compact) return i;
  }
  if (text.size() == 1 && text[0] >= '0' && text[0] < '0' + kDirectionCount) return text[0] - '0';
  return -1;
}

std::string TargetName(const std::string& sourceName, int direction) {
  std::string::size_type start = sourceName.find_last_of('/');
  start = start == std::string::npos ? 0 : start + 1;
  std::string::size_type dot = sourceName.find_last_of('.');
  std::string base = (dot == std::string::npos || dot < start) ? sourceName : sourceName.substr(0, dot);
  return base + Directions().at(static_cast<size_t>(direction)).extension;
}

std::unique_ptr<TBitmap> JpegSourcePicture(TJPEGImage& jpeg, const ConvertOptions& options) {
  std::unique_ptr<TBitmap> bitmap = jpeg.TakeDecodedBitmap();
  if (!options.autoOrient) return bitmap;
  const int orientation = JpegOrientation(jpeg.Data().data(), jpeg.Data().size());
  return orientation == 1 ? std::move(bitmap) : Oriented(*bitmap, orientation);
}

namespace {

template <typename Graphic>
std::unique_ptr<Graphic> Load(const std::string& name, const ConvertOptions& options) {
  auto graphic = std::make_unique<Graphic>();
  graphic->OnProgress = options.progress;
  graphic->LoadFromFile(name);
  return graphic;
}

// The source graphic of a direction is not used after the target takes it,
// so the target takes its pixels over instead of copying them.
void BmpToJpeg(const std::string& source, const std::string& target, const ConvertOptions& options) {
  auto bitmap = Load<TBitmap>(source, options);
  TJPEGImage jpeg;
  jpeg.OnProgress = options.progress;
  jpeg.CompressionQuality = options.jpegQuality;
  jpeg.TakeBitmap(std::move(bitmap));
  jpeg.SaveToNewFile(target);
}

void JpegToBmp(const std::string& source, const std::string& target, const ConvertOptions& options) {
  auto jpeg = Load<TJPEGImage>(source, options);
  std::unique_ptr<TBitmap> bitmap = JpegSourcePicture(*jpeg, options);
  bitmap->OnProgress = options.progress;
  bitmap->SaveToNewFile(target);
}

}  // namespace

void ConvertFile(int direction, const std::string& source, const std::string& target,
                 const ConvertOptions& options) {
  switch (direction) {
    case 0: BmpToJpeg(source, target, options); return;
    case 1: BmpToGif(source, target, options); return;
    case 2: JpegToBmp(source, target, options); return;
    case 3: JpegToGif(source, target, options); return;
    case 4: GifToBmp(source, target, options); return;
    case 5: GifToJpeg(source, target, options); return;
    default: throw Exception("Unknown conversion direction " + std::to_string(direction));
  }
}
