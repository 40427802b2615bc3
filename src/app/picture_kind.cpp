/*
 * Keeps one table that joins each picture kind's codec to the functions that load a bitmap from a
 * stream and save one to it, and answers questions about a file from that table. A run takes the
 * first bytes of its input, lets the codecs judge them, falls back on the name's extension, and
 * then looks up the direction between the two kinds. Bitmaps pass by ownership from loader to
 * saver, so a saver may change or consume the one it gets. The table is built once and stays as it
 * is, so references into it remain valid.
 */
#include "app/picture_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "app/gif_directions.h"
#include "app/transparency.h"
#include "gif/gif_codec.h"
#include "platform/bitmap.h"
#include "platform/bmp_codec.h"
#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "platform/stream.h"
#include "png/png_codec.h"
#include "webp/webp_codec.h"

namespace {

std::unique_ptr<TBitmap> LoadBmp(TStream& source, const ConvertOptions& options) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->OnProgress = options.progress;
  bitmap->OnWarning = options.warning;
  bitmap->LoadFromStream(source);
  return ResizedPicture(std::move(bitmap), options);
}

// Targets without opacity show a picture with it over the background.
TColor Background(const ConvertOptions& options) { return options.background.value_or(kDefaultBackground); }

// ComposedOver takes the bitmap and hands back the one to save, so the progress handler is set
// after it; set before, it could sit on a bitmap that is no longer the one written.
void SaveBmp(std::unique_ptr<TBitmap> picture, TStream& target, const ConvertOptions& options) {
  picture = ComposedOver(std::move(picture), Background(options));
  picture->OnProgress = options.progress;
  picture->SaveToStream(target);
}

// A picture of one frame has no frame past the first, as a GIF of one
// frame has none; its first is its last (-1).
void CheckSingleFrame(const ConvertOptions& options) {
  if (options.frame != 1 && options.frame != -1) {
    throw Exception("no frame " + std::to_string(options.frame) + " (the picture has 1 frame)");
  }
}

// libpng and libwebp tell no progress of their own: their work is told as
// a stage of its own, so that a long one is never silent.
std::unique_ptr<TBitmap> LoadPng(TStream& source, const ConvertOptions& options) {
  // Checked before the stream is read, so a wrong frame number costs no decoding.
  CheckSingleFrame(options);
  const std::vector<uint8_t> bytes = RemainingBytes(source);
  TObject codec;
  std::unique_ptr<TBitmap> picture =
      RunStage(options, codec, "Decoding...", [&] { return DecodePng(bytes.data(), bytes.size(), options.warning); });
  return ResizedPicture(std::move(picture), options);
}

void SavePng(std::unique_ptr<TBitmap> picture, TStream& target, const ConvertOptions& options) {
  TObject codec;
  const std::vector<uint8_t> bytes = RunStage(options, codec, "Compressing...", [&] { return EncodePng(*picture); });
  target.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Unlike PNG, a WebP file may hold several frames, so options.frame goes to the decoder instead of
// being checked against a single frame.
std::unique_ptr<TBitmap> LoadWebp(TStream& source, const ConvertOptions& options) {
  const std::vector<uint8_t> bytes = RemainingBytes(source);
  TObject codec;
  std::unique_ptr<TBitmap> picture =
      RunStage(options, codec, "Decoding...", [&] { return DecodeWebp(bytes.data(), bytes.size(), options.frame); });
  return ResizedPicture(std::move(picture), options);
}

// As a GIF's frames go, each as a player shows it.
void WebpFramesToTargets(PictureKind kind, TStream& source, const ConvertOptions& options,
                         const FrameTargets& targetFor) {
  const std::vector<uint8_t> bytes = RemainingBytes(source);
  TWebPFrames frames(bytes.data(), bytes.size());
  // A canvas is drawn whole for every frame, however small the frame.
  const uint64_t width = static_cast<uint64_t>(frames.Info().width);
  const uint64_t height = static_cast<uint64_t>(frames.Info().height);
  // The factors are widened to 64 bits before they are multiplied: 300 frames of 4000 x 4000 are
  // 4,800,000,000 pixels, which 32 bits cannot hold and which is over the limit of 4,294,967,296.
  // A product equal to the limit still passes.
  const uint64_t pixels = static_cast<uint64_t>(frames.Count()) * width * height;
  if (pixels > kMostFramePixels) {
    throw Exception(std::to_string(frames.Count()) + " frames of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels are " + std::to_string(pixels) +
                    " pixels to draw, more than the limit of " + std::to_string(kMostFramePixels));
  }
  // Only the range asked for is written; the frames before it are still
  // drawn, as each is drawn over the one before.
  const int last = options.lastFrame == 0 ? frames.Count() : options.lastFrame;
  // Tested before the loop, so a range that ends past the last frame fails before any target is
  // asked for. A lastFrame of 0 stands for the whole picture and cannot fail here.
  if (last > frames.Count()) {
    throw Exception("no frame " + std::to_string(last) + " (the picture has " + std::to_string(frames.Count()) +
                    (frames.Count() == 1 ? " frame)" : " frames)"));
  }
  for (int frame = 1; frame <= last; ++frame) {
    // Next must be called for every number, also for frames that are then skipped, because it
    // moves on by one frame each time and frame has to stay in step with it.
    std::unique_ptr<TBitmap> picture = frames.Next();
    if (frame < options.firstFrame) continue;
    if (NewTarget* target = targetFor(frame)) {
      KindEntryOf(kind).save(ResizedPicture(std::move(picture), options), target->Stream(), options);
    }
  }
}

void SaveWebp(std::unique_ptr<TBitmap> picture, TStream& target, const ConvertOptions& options) {
  TObject codec;
  const std::vector<uint8_t> bytes = RunStage(options, codec, "Compressing...", [&] {
    return EncodeWebp(*picture, {.quality = options.jpegQuality, .lossless = options.lossless});
  });
  target.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

std::unique_ptr<TBitmap> LoadJpeg(TStream& source, const ConvertOptions& options) {
  TJPEGImage jpeg;
  jpeg.OnProgress = options.progress;
  jpeg.OnWarning = options.warning;
  jpeg.LoadFromStream(source);
  return JpegSourcePicture(jpeg, options);
}

// The picture is composed first because JPEG stores no opacity. TakeBitmap then takes over the
// bitmap, and the quality is set before SaveToStream does the encoding.
void SaveJpeg(std::unique_ptr<TBitmap> picture, TStream& target, const ConvertOptions& options) {
  picture = ComposedOver(std::move(picture), Background(options));
  TJPEGImage jpeg;
  jpeg.OnProgress = options.progress;
  jpeg.CompressionQuality = options.jpegQuality;
  jpeg.TakeBitmap(std::move(picture));
  jpeg.SaveToStream(target);
}

std::string Lower(std::string text) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
  // from 0x80 up become where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// The order of the entries has effects: PictureKindNames lists them from the first, KindOfContent
// tries them from the last. Fields left out take their defaults, no opacity and no frames hook,
// which is why GIF spells out false to reach the hook after it.
std::span<const KindEntry> PictureKinds() {
  static const KindEntry kinds[] = {
      {BmpCodec(), LoadBmp, SaveBmp},
      {JpegCodec(), LoadJpeg, SaveJpeg},
      {GifCodec(), LoadGifPicture, SaveGifPicture, false, GifFramesToTargets},
      {PngCodec(), LoadPng, SavePng, true},
      {WebpCodec(), LoadWebp, SaveWebp, true, WebpFramesToTargets},
  };
  return kinds;
}

const KindEntry& KindEntryOf(PictureKind kind) {
  for (const KindEntry& entry : PictureKinds()) {
    if (entry.codec.kind == kind) return entry;
  }
  throw Exception("no codec for this kind of picture");
}

// Gives a word instead of raising, unlike KindEntryOf, so it can be used while a message is being
// built.
const char* PictureKindName(PictureKind kind) {
  for (const KindEntry& entry : PictureKinds()) {
    if (entry.codec.kind == kind) return entry.codec.name;
  }
  return "unknown";
}

std::string PictureKindNames() {
  const std::span<const KindEntry> kinds = PictureKinds();
  std::string names;
  for (size_t i = 0; i < kinds.size(); ++i) {
    // With five kinds, the last one (i = 4) is preceded by " or ", those at 1 to 3 by a comma, and
    // the first by nothing.
    if (i > 0) names += i + 1 == kinds.size() ? " or " : ", ";
    names += kinds[i].codec.name;
  }
  return names;
}

PictureKind KindOfContent(std::span<const uint8_t> head) {
  const std::span<const KindEntry> kinds = PictureKinds();
  for (auto entry = kinds.rbegin(); entry != kinds.rend(); ++entry) {
    const PictureCodec& codec = entry->codec;
    // Each codec sees at most its own headSize bytes, and fewer when the head is shorter, so
    // accepts has to cope with a short or empty span.
    if (codec.accepts(head.first(std::min(head.size(), codec.headSize)))) return codec.kind;
  }
  return PictureKind::kUnknown;
}

PictureKind KindOfExtension(const std::string& name) {
  std::string::size_type start = name.find_last_of('/');
  start = start == std::string::npos ? 0 : start + 1;
  const std::string::size_type dot = name.find_last_of('.');
  // A dot before the last slash belongs to a directory: in "a.b/c" the dot is at 1 and the name
  // starts at 4, so there is no extension. The extension keeps its dot, so "x.JPG" is looked up as
  // ".jpg".
  if (dot == std::string::npos || dot < start) return PictureKind::kUnknown;
  const std::string extension = Lower(name.substr(dot));
  for (const KindEntry& entry : PictureKinds()) {
    for (std::string_view known : entry.codec.extensions) {
      if (extension == known) return entry.codec.kind;
    }
  }
  return PictureKind::kUnknown;
}

std::string TargetExtension(PictureKind kind) { return std::string(KindEntryOf(kind).codec.extensions.front()); }

namespace {

size_t LongestHead() {
  size_t longest = 0;
  for (const KindEntry& entry : PictureKinds()) longest = std::max(longest, entry.codec.headSize);
  return longest;
}

// The head of a plain file read by itself: a file stream would read (and a
// small file then twice) a whole buffer of it. Empty when the file cannot
// be opened or read so; the file stream then says why.
std::optional<std::vector<uint8_t>> ReadPlainHead(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer should the path have become a FIFO since
  // it was looked at.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<uint8_t> head(LongestHead());
  size_t got = 0;
  bool failed = false;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    // A read cut short by a signal is tried again. A short read just continues the loop, and end
    // of file leaves the bytes got so far as a valid, shorter head.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (failed) return std::nullopt;
  head.resize(got);
  return head;
}

}  // namespace

std::vector<uint8_t> ReadHead(TStream& stream) {
  const int64_t start = stream.Position();
  std::vector<uint8_t> head(LongestHead());
  size_t got = 0;
  while (got < head.size()) {
    const int64_t n = stream.Read(head.data() + got, static_cast<int64_t>(head.size() - got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  head.resize(got);
  stream.SetPosition(start);
  return head;
}

std::optional<std::vector<uint8_t>> PlainFileHead(const std::string& path) {
  struct stat st {};
  const bool found = ::stat(path.c_str(), &st) == 0;
  // Pipes and devices are turned away before anything opens them, since bytes read from a pipe
  // here would be lost to its reader.
  if (found && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return std::nullopt;
  if (found && S_ISREG(st.st_mode)) {
    if (std::optional<std::vector<uint8_t>> head = ReadPlainHead(path)) return head;
  }
  // Reached for a missing path, a directory, or a plain file whose direct read failed; the
  // stream's constructor or its read then raises the error the user sees.
  TFileStream file(path, fmOpenRead);
  return ReadHead(file);
}

void CheckContent(PictureKind wanted, std::span<const uint8_t> head) {
  const PictureCodec& codec = KindEntryOf(wanted).codec;
  // The wanted codec is asked first, so content that several codecs would accept passes even where
  // KindOfContent would name another kind.
  if (codec.accepts(head.first(std::min(head.size(), codec.headSize)))) return;
  const PictureKind found = KindOfContent(head);
  if (found == PictureKind::kUnknown) return;
  throw Exception(std::string("not a ") + codec.name + " file (it holds a " + PictureKindName(found) + " picture)");
}

// Content outranks the name: JPEG bytes in "a.png" on a run to BMP are read as JPEG. The extension
// counts only for unrecognized content, and one that names the target's own kind is refused too,
// as no direction would be left to read it by.
PictureKind KindToRead(const std::string& name, std::span<const uint8_t> head, PictureKind target) {
  const PictureKind found = KindOfContent(head);
  if (found == target) throw EAlreadyOfKind(std::string("already a ") + PictureKindName(found) + " picture");
  if (found != PictureKind::kUnknown) return found;
  const PictureKind named = KindOfExtension(name);
  if (named != PictureKind::kUnknown && named != target) return named;
  throw Exception("not a " + PictureKindNames() + " picture");
}

std::optional<DirectionId> DirectionBetween(PictureKind source, PictureKind target) {
  for (const Direction& direction : Directions()) {
    if (direction.source == source && direction.target == target) return direction.id;
  }
  return std::nullopt;
}

// When several directions write target, their order in Directions() decides which one is returned.
std::optional<DirectionId> DirectionWriting(PictureKind target) {
  for (const Direction& direction : Directions()) {
    if (direction.target == target) return direction.id;
  }
  return std::nullopt;
}
