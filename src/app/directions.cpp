/*
 * Turns one picture file or stream into another format by way of a table that pairs each direction
 * with a conversion function and a target extension. A conversion function reads from a stream and
 * saves into a NewTarget, which defers making its file until the first call for its stream.
 * ConvertFile opens the source, runs the table's function and then dates and publishes the target;
 * an exception on the way leaves that target unnamed. ConvertStream does only the conversion and
 * leaves publishing to its caller. Pairs of kinds without a direction go through the load and save
 * hooks of their kinds, with a bitmap in between.
 */
#include "app/directions.h"

#include <memory>
#include <optional>
#include <vector>

#include "app/gif_directions.h"
#include "app/picture_kind.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/exif.h"
#include "platform/jpeg.h"
#include "platform/orientation.h"
#include "platform/stream.h"

namespace {

// An empty picture or one already at the size comes back as the same object, so no resampling pass
// is spent on it.
std::unique_ptr<TBitmap> ResizedTo(std::unique_ptr<TBitmap> picture, PictureSize size) {
  if (picture->Empty() || (picture->Width() == size.width && picture->Height() == size.height)) return picture;
  return Resample(*picture, size.width, size.height);
}

}  // namespace

std::unique_ptr<TBitmap> RequirePixels(std::unique_ptr<TBitmap> picture) {
  if (!picture || picture->Empty()) throw Exception("The picture is empty");
  return picture;
}

void LoadSource(TGraphic& graphic, const std::string& name) {
  TFileStream file(name, fmOpenRead);
  graphic.LoadFromStream(file);
  file.ReadToEnd();
}

std::unique_ptr<TBitmap> ResizedPicture(std::unique_ptr<TBitmap> picture, const ConvertOptions& options) {
  if (!options.resize || picture->Empty()) return picture;
  const PictureSize size = ResizedSize(*options.resize, picture->Width(), picture->Height());
  return ResizedTo(std::move(picture), size);
}

// Resampled before it is turned: the smaller picture turns faster.
std::unique_ptr<TBitmap> JpegSourcePicture(TJPEGImage& jpeg, const ConvertOptions& options) {
  // The stage takes in decoding, resampling and turning, so a progress handler sees one start and
  // one end for all three.
  return RunStage(options, jpeg, "Decoding...", [&] {
    const int orientation = options.autoOrient ? JpegOrientation(jpeg.Data().data(), jpeg.Data().size()) : 1;
    std::optional<PictureSize> size;
    if (options.resize && !jpeg.Empty()) {
      // Orientations 5 to 8 swap the sides: the request is for the turned
      // picture, the resampling for the stored one.
      const bool swapped = orientation >= 5 && orientation <= 8;
      // For a stored 4000 x 3000 picture with orientation 6, the request is worked out on 3000 x
      // 4000. If that gives 1500 x 2000, size becomes 2000 x 1500, which the final turn swaps
      // back.
      const PictureSize shown =
          ResizedSize(*options.resize, swapped ? jpeg.Height() : jpeg.Width(), swapped ? jpeg.Width() : jpeg.Height());
      size = swapped ? PictureSize{shown.height, shown.width} : shown;
      const int factor = ReductionBefore(jpeg.Width(), jpeg.Height(), *size);
      // Has to be set before TakeDecodedBitmap, which decodes at this scale. ResizedTo then covers
      // what remains between the reduced picture and the exact size.
      jpeg.Scale = factor == 8 ? jsEighth : factor == 4 ? jsQuarter : factor == 2 ? jsHalf : jsFullSize;
    }
    std::unique_ptr<TBitmap> bitmap = jpeg.TakeDecodedBitmap();
    if (size) bitmap = ResizedTo(std::move(bitmap), *size);
    return orientation == 1 ? std::move(bitmap) : Oriented(*bitmap, orientation);
  });
}

namespace {

template <typename Graphic>
std::unique_ptr<Graphic> Load(TStream& source, const ConvertOptions& options) {
  auto graphic = std::make_unique<Graphic>();
  graphic->OnProgress = options.progress;
  graphic->OnWarning = options.warning;
  graphic->LoadFromStream(source);
  return graphic;
}

// The source graphic of a direction is not used after the target takes it,
// so the target takes its pixels over instead of copying them.
void BmpToJpeg(TStream& source, NewTarget& target, const ConvertOptions& options) {
  // An uncompressed 24-bit file goes to the compressor a strip at a time;
  // any other, or one to be resized, is loaded whole.
  if (!options.resize && CompressBmpStrips(source, options.jpegQuality, target.Stream())) return;
  // Load reads the same stream that CompressBmpStrips was offered, so a false return must leave
  // source at the start of the picture. Emptiness is checked before resizing because
  // ResizedPicture passes an empty picture through.
  std::unique_ptr<TBitmap> bitmap = ResizedPicture(RequirePixels(Load<TBitmap>(source, options)), options);
  TJPEGImage jpeg;
  jpeg.OnProgress = options.progress;
  jpeg.CompressionQuality = options.jpegQuality;
  jpeg.TakeBitmap(std::move(bitmap));
  RunStepStage(options, jpeg, "Compressing...", [&] { jpeg.SaveToStream(target.Stream()); });
}

void JpegToBmp(TStream& source, NewTarget& target, const ConvertOptions& options) {
  auto jpeg = Load<TJPEGImage>(source, options);
  // A picture that decodes to 24-bit rows, kept as it stands and at its
  // size, goes to the file a strip at a time.
  const bool upright = !options.autoOrient || JpegOrientation(jpeg->Data().data(), jpeg->Data().size()) == 1;
  // A false return must have written nothing, since the whole bitmap is then saved into the same
  // target stream.
  if (upright && !options.resize && jpeg->SaveBitmapStripsTo(target.Stream())) return;
  std::unique_ptr<TBitmap> bitmap = RequirePixels(JpegSourcePicture(*jpeg, options));
  bitmap->OnProgress = options.progress;
  bitmap->SaveToStream(target.Stream());
}

}  // namespace

NewTarget::NewTarget(std::string path, bool replace) : path_(std::move(path)), replace_(replace) {}

// Here path_ holds the folder, not a file name; the scratch_ flag makes Stream open it in
// fmScratch mode.
NewTarget NewTarget::Scratch(std::string folder) {
  NewTarget target(std::move(folder));
  target.scratch_ = true;
  return target;
}
// The destructor and moves are defaulted here because the header only forward declares
// TFileStream, and unique_ptr needs the complete type to delete it.
NewTarget::~NewTarget() = default;
NewTarget::NewTarget(NewTarget&&) noexcept = default;
NewTarget& NewTarget::operator=(NewTarget&&) noexcept = default;

TStream& NewTarget::Stream() {
  // Scratch wins over replace. The mode is fixed by the first call; later calls return the same
  // stream.
  if (!file_) file_ = std::make_unique<TFileStream>(path_, scratch_ ? fmScratch : replace_ ? fmReplace : fmCreateNew);
  return *file_;
}

// Asking for the size does not make the file: before the first Stream call the answer is 0.
uint64_t NewTarget::Bytes() { return file_ ? static_cast<uint64_t>(file_->Size()) : 0; }

void NewTarget::Publish() {
  // Makes the file if no step has asked for it yet, so file_ is never null below.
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
  // DirectionOf uses the enum value as an index, so a row out of DirectionId order must stop the
  // build rather than select another conversion.
  static_assert([] {
    for (int i = 0; i < kDirectionCount; ++i) {
      if (static_cast<int>(table[static_cast<size_t>(i)].id) != i) return false;
    }
    return true;
  }());
  return table;
}

// Does no range check; a number from outside has to come through DirectionAtIndex first.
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
  // Only a single digit counts as an index: "3" gives jpg -> gif, while "6" and "03" give none.
  if (text.size() == 1 && text[0] >= '0' && text[0] < '0' + kDirectionCount) return DirectionAtIndex(text[0] - '0');
  return std::nullopt;
}

namespace {

std::string WithExtension(const std::string& sourceName, const std::string& extension) {
  std::string::size_type start = sourceName.find_last_of('/');
  start = start == std::string::npos ? 0 : start + 1;
  std::string::size_type dot = sourceName.find_last_of('.');
  // In "a.b/pic" the last dot lies before the name's start, so the extension is appended:
  // "a.b/pic.jpg". A name that begins with its only dot, such as ".bmp", keeps nothing before it
  // and becomes ".jpg".
  std::string base = (dot == std::string::npos || dot < start) ? sourceName : sourceName.substr(0, dot);
  return base + extension;
}

}  // namespace

std::string TargetName(const std::string& sourceName, DirectionId direction) {
  return WithExtension(sourceName, DirectionOf(direction).extension);
}

std::string TargetName(const std::string& sourceName, PictureKind kind) {
  return WithExtension(sourceName, TargetExtension(kind));
}

std::string FrameTargetName(const std::string& target, int frame) {
  std::string::size_type start = target.find_last_of('/');
  start = start == std::string::npos ? 0 : start + 1;
  std::string::size_type dot = target.find_last_of('.');
  // Without a dot in the last component the number goes at the end: "a.b/anim" and 12 give
  // "a.b/anim-0012". Numbers of five digits or more are not cut.
  if (dot == std::string::npos || dot < start) dot = target.size();
  std::string number = std::to_string(frame);
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  return target.substr(0, dot) + "-" + number + target.substr(dot);
}

void ConvertFile(DirectionId direction, const std::string& source, const std::string& target,
                 const ConvertOptions& options) {
  TFileStream stream(source, fmOpenRead);
  if (options.allFrames && DirectionOf(direction).source == PictureKind::kGif) {
    // Each frame is named once complete, before the next is drawn.
    std::optional<NewTarget> file;
    const auto publish = [&] {
      if (!file) return;
      file->Stream();
      if (options.keepDates) file->TakeDatesOf(source);
      file->Publish();
    };
    // The callback for frame 2 publishes frame 1 and then replaces it in file, so publish must
    // come before emplace, which destroys the earlier target. If a later frame fails, those
    // already published stay and the one in progress is dropped.
    GifFramesToTargets(DirectionOf(direction).target, stream, options, [&](int frame) {
      publish();
      file.emplace(FrameTargetName(target, frame));
      return &*file;
    });
    // No further callback follows the last frame, so it is published here.
    publish();
    return;
  }
  NewTarget file(target);
  DirectionOf(direction).convert(stream, file, options);
  // A pipe is read to its end before its target is named.
  stream.ReadToEnd();
  // Dates are set before publishing, so the file already carries them when its name appears.
  if (options.keepDates) file.TakeDatesOf(source);
  file.Publish();
}

void ConvertStream(PictureKind from, PictureKind to, TStream& source, NewTarget& target,
                   const ConvertOptions& options) {
  if (const std::optional<DirectionId> direction = DirectionBetween(from, to)) {
    DirectionOf(*direction).convert(source, target, options);
    return;
  }
  // An empty picture raises here, before target.Stream() below would make the file.
  std::unique_ptr<TBitmap> picture = RequirePixels(KindEntryOf(from).load(source, options));
  KindEntryOf(to).save(std::move(picture), target.Stream(), options);
}
