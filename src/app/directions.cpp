#include "app/directions.h"

#include <memory>
#include <vector>

#include "app/gif_directions.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/exif.h"
#include "platform/jpeg.h"
#include "platform/orientation.h"
#include "platform/stream.h"

std::unique_ptr<TBitmap> JpegSourcePicture(TJPEGImage& jpeg, const ConvertOptions& options) {
  return RunStage(options, jpeg, "Decoding...", [&] {
    std::unique_ptr<TBitmap> bitmap = jpeg.TakeDecodedBitmap();
    if (!options.autoOrient) return bitmap;
    const int orientation = JpegOrientation(jpeg.Data().data(), jpeg.Data().size());
    return orientation == 1 ? std::move(bitmap) : Oriented(*bitmap, orientation);
  });
}

namespace {

template <typename Graphic>
std::unique_ptr<Graphic> Load(const std::string& name, const ConvertOptions& options) {
  auto graphic = std::make_unique<Graphic>();
  graphic->OnProgress = options.progress;
  graphic->OnWarning = options.warning;
  graphic->LoadFromFile(name);
  return graphic;
}

// The source graphic of a direction is not used after the target takes it,
// so the target takes its pixels over instead of copying them.
void BmpToJpeg(const std::string& source, NewTarget& target, const ConvertOptions& options) {
  auto bitmap = Load<TBitmap>(source, options);
  TJPEGImage jpeg;
  jpeg.OnProgress = options.progress;
  jpeg.CompressionQuality = options.jpegQuality;
  jpeg.TakeBitmap(std::move(bitmap));
  RunStepStage(options, jpeg, "Compressing...", [&] { jpeg.SaveToStream(target.Stream()); });
}

void JpegToBmp(const std::string& source, NewTarget& target, const ConvertOptions& options) {
  auto jpeg = Load<TJPEGImage>(source, options);
  std::unique_ptr<TBitmap> bitmap = JpegSourcePicture(*jpeg, options);
  bitmap->OnProgress = options.progress;
  bitmap->SaveToStream(target.Stream());
}

}  // namespace

NewTarget::NewTarget(std::string path, bool replace) : path_(std::move(path)), replace_(replace) {}
NewTarget::~NewTarget() = default;
NewTarget::NewTarget(NewTarget&&) noexcept = default;
NewTarget& NewTarget::operator=(NewTarget&&) noexcept = default;

TStream& NewTarget::Stream() {
  if (!file_) file_ = std::make_unique<TFileStream>(path_, replace_ ? fmReplace : fmCreateNew);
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
  using enum DirectionId;
  static constexpr std::array<Direction, kDirectionCount> table = {{
      {kBmpToJpg, "bmp -> jpg", "bmp2jpg", ".jpg", kBmp, kJpeg, BmpToJpeg},
      {kBmpToGif, "bmp -> gif", "bmp2gif", ".gif", kBmp, kGif, BmpToGif},
      {kJpgToBmp, "jpg -> bmp", "jpg2bmp", ".bmp", kJpeg, kBmp, JpegToBmp},
      {kJpgToGif, "jpg -> gif", "jpg2gif", ".gif", kJpeg, kGif, JpegToGif},
      {kGifToBmp, "gif -> bmp", "gif2bmp", ".bmp", kGif, kBmp, GifToBmp},
      {kGifToJpg, "gif -> jpg", "gif2jpg", ".jpg", kGif, kJpeg, GifToJpeg},
  }};
  static_assert([] {
    for (int i = 0; i < kDirectionCount; ++i) {
      if (static_cast<int>(table[static_cast<size_t>(i)].id) != i) return false;
    }
    return true;
  }());
  return table;
}

const Direction& DirectionOf(DirectionId id) { return Directions()[static_cast<size_t>(id)]; }

DirectionId DirectionAtIndex(int index) {
  if (index < 0 || index >= kDirectionCount) throw Exception("Unknown conversion direction " + std::to_string(index));
  return Directions()[static_cast<size_t>(index)].id;
}

int DirectionIndex(DirectionId id) { return static_cast<int>(id); }

std::optional<DirectionId> ParseDirection(std::string_view text) {
  for (const Direction& direction : Directions()) {
    if (text == direction.label || text == direction.compact) return direction.id;
  }
  if (text.size() == 1 && text[0] >= '0' && text[0] < '0' + kDirectionCount) return DirectionAtIndex(text[0] - '0');
  return std::nullopt;
}

std::string TargetName(const std::string& sourceName, DirectionId direction) {
  std::string::size_type start = sourceName.find_last_of('/');
  start = start == std::string::npos ? 0 : start + 1;
  std::string::size_type dot = sourceName.find_last_of('.');
  std::string base = (dot == std::string::npos || dot < start) ? sourceName : sourceName.substr(0, dot);
  return base + DirectionOf(direction).extension;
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

void ConvertFile(DirectionId direction, const std::string& source, const std::string& target,
                 const ConvertOptions& options) {
  if (options.allFrames && DirectionOf(direction).source == PictureKind::kGif) {
    std::vector<std::unique_ptr<NewTarget>> files;
    GifFramesToTargets(direction, source, options, [&](int frame) {
      files.push_back(std::make_unique<NewTarget>(FrameTargetName(target, frame)));
      return files.back().get();
    });
    for (auto& file : files) {
      file->Stream();
      if (options.keepDates) file->TakeDatesOf(source);
    }
    for (auto& file : files) file->Publish();
    return;
  }
  NewTarget file(target);
  DirectionOf(direction).convert(source, file, options);
  if (options.keepDates) file.TakeDatesOf(source);
  file.Publish();
}
