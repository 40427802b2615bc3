#include "app/directions.h"

#include <memory>
#include <optional>
#include <vector>

#include "app/gif_directions.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/exif.h"
#include "platform/jpeg.h"
#include "platform/orientation.h"
#include "platform/stream.h"

std::unique_ptr<TBitmap> JpegSourcePicture(TJPEGImage& jpeg, const ConvertOptions& options) {
  std::unique_ptr<TBitmap> bitmap = jpeg.TakeDecodedBitmap();
  if (!options.autoOrient) return bitmap;
  const int orientation = JpegOrientation(jpeg.Data().data(), jpeg.Data().size());
  return orientation == 1 ? std::move(bitmap) : Oriented(*bitmap, orientation);
}

std::unique_ptr<TBitmap> RequirePixels(std::unique_ptr<TBitmap> picture) {
  if (!picture || picture->Empty()) throw Exception("The picture is empty");
  return picture;
}

void LoadSource(TGraphic& graphic, const std::string& name) {
  TFileStream file(name, fmOpenRead);
  graphic.LoadFromStream(file);
  file.ReadToEnd();
}

namespace {

template <typename Graphic>
std::unique_ptr<Graphic> Load(const std::string& name, const ConvertOptions& options) {
  auto graphic = std::make_unique<Graphic>();
  graphic->OnProgress = options.progress;
  LoadSource(*graphic, name);
  return graphic;
}

// The source graphic of a direction is not used after the target takes it,
// so the target takes its pixels over instead of copying them.
void BmpToJpeg(const std::string& source, NewTarget& target, const ConvertOptions& options) {
  std::unique_ptr<TBitmap> bitmap = RequirePixels(Load<TBitmap>(source, options));
  TJPEGImage jpeg;
  jpeg.OnProgress = options.progress;
  jpeg.CompressionQuality = options.jpegQuality;
  jpeg.TakeBitmap(std::move(bitmap));
  jpeg.SaveToStream(target.Stream());
}

void JpegToBmp(const std::string& source, NewTarget& target, const ConvertOptions& options) {
  auto jpeg = Load<TJPEGImage>(source, options);
  std::unique_ptr<TBitmap> bitmap = RequirePixels(JpegSourcePicture(*jpeg, options));
  bitmap->OnProgress = options.progress;
  bitmap->SaveToStream(target.Stream());
}

}  // namespace

NewTarget::NewTarget(std::string path) : path_(std::move(path)) {}

NewTarget NewTarget::Scratch(std::string folder) {
  NewTarget target(std::move(folder));
  target.scratch_ = true;
  return target;
}
NewTarget::~NewTarget() = default;
NewTarget::NewTarget(NewTarget&&) noexcept = default;
NewTarget& NewTarget::operator=(NewTarget&&) noexcept = default;

TStream& NewTarget::Stream() {
  if (!file_) file_ = std::make_unique<TFileStream>(path_, scratch_ ? fmScratch : fmCreateNew);
  return *file_;
}

uint64_t NewTarget::Bytes() {
  if (setAsideBytes_) return *setAsideBytes_;
  return file_ ? static_cast<uint64_t>(file_->Size()) : 0;
}

void NewTarget::SetAside() {
  const uint64_t bytes = Bytes();
  Stream();
  file_->SetAside();
  setAsideBytes_ = bytes;
}

void NewTarget::Publish() {
  Stream();
  file_->Publish();
}

void NewTarget::TakeDatesOf(const std::string& source) {
  Stream();
  file_->TakeDatesOf(source);
}

const std::array<Direction, kDirectionCount>& Directions() {
  using enum PictureKind;
  static constexpr std::array<Direction, kDirectionCount> table = {{
      {"bmp -> jpg", "bmp2jpg", ".jpg", kBmp, kJpeg, BmpToJpeg},
      {"bmp -> gif", "bmp2gif", ".gif", kBmp, kGif, BmpToGif},
      {"jpg -> bmp", "jpg2bmp", ".bmp", kJpeg, kBmp, JpegToBmp},
      {"jpg -> gif", "jpg2gif", ".gif", kJpeg, kGif, JpegToGif},
      {"gif -> bmp", "gif2bmp", ".bmp", kGif, kBmp, GifToBmp},
      {"gif -> jpg", "gif2jpg", ".jpg", kGif, kJpeg, GifToJpeg},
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

std::string FrameTargetName(const std::string& target, int frame) {
  std::string::size_type start = target.find_last_of('/');
  start = start == std::string::npos ? 0 : start + 1;
  std::string::size_type dot = target.find_last_of('.');
  if (dot == std::string::npos || dot < start) dot = target.size();
  std::string number = std::to_string(frame);
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  return target.substr(0, dot) + "-" + number + target.substr(dot);
}

void ConvertFile(int direction, const std::string& source, const std::string& target, const ConvertOptions& options) {
  if (direction < 0 || direction >= kDirectionCount) {
    throw Exception("Unknown conversion direction " + std::to_string(direction));
  }
  if (options.allFrames && Directions()[static_cast<size_t>(direction)].source == PictureKind::kGif) {
    // Each frame is named once complete, before the next is drawn.
    std::optional<NewTarget> file;
    const auto publish = [&] {
      if (!file) return;
      file->Stream();
      if (options.keepDates) file->TakeDatesOf(source);
      file->Publish();
    };
    GifFramesToTargets(direction, source, options, [&](int frame) {
      publish();
      file.emplace(FrameTargetName(target, frame));
      return &*file;
    });
    publish();
    return;
  }
  NewTarget file(target);
  Directions()[static_cast<size_t>(direction)].convert(source, file, options);
  if (options.keepDates) file.TakeDatesOf(source);
  file.Publish();
}
