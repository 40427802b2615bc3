#include "app/picture_kind.h"

#include <sys/stat.h>

#include <cstring>
#include <utility>

#include "platform/exceptions.h"
#include "platform/stream.h"

namespace {

constexpr uint8_t kBmpSignature[] = {'B', 'M'};
constexpr uint8_t kJpegSignature[] = {0xFF, 0xD8, 0xFF};
constexpr uint8_t kGifSignature[] = {'G', 'I', 'F', '8'};
constexpr size_t kLongestSignature = sizeof kGifSignature;

template <size_t N>
bool StartsWith(const uint8_t* bytes, size_t size, const uint8_t (&signature)[N]) {
  return size >= N && std::memcmp(bytes, signature, N) == 0;
}

// The kind of the file's first bytes and whether it has any. A pipe or a
// device gives up what is read from it: its kind shows only to the reader
// that loads it, so it is told as none (and no bytes).
std::pair<PictureKind, bool> ReadKind(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return {PictureKind::kUnknown, false};
  }
  TFileStream file(path, fmOpenRead);
  uint8_t head[kLongestSignature];
  size_t got = 0;
  while (got < sizeof head) {
    const int64_t n = file.Read(head + got, static_cast<int64_t>(sizeof head - got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return {SniffPictureKind(head, got), got > 0};
}

}  // namespace

PictureKind SniffPictureKind(const uint8_t* bytes, size_t size) {
  if (StartsWith(bytes, size, kBmpSignature)) return PictureKind::kBmp;
  if (StartsWith(bytes, size, kJpegSignature)) return PictureKind::kJpeg;
  if (StartsWith(bytes, size, kGifSignature)) return PictureKind::kGif;
  return PictureKind::kUnknown;
}

PictureKind SniffPictureKind(const std::string& path) { return ReadKind(path).first; }

const char* PictureKindName(PictureKind kind) {
  switch (kind) {
    case PictureKind::kBmp: return "BMP";
    case PictureKind::kJpeg: return "JPEG";
    case PictureKind::kGif: return "GIF";
    case PictureKind::kUnknown: break;
  }
  return "unknown";
}

std::optional<DirectionId> DirectionBetween(PictureKind source, PictureKind target) {
  for (const Direction& direction : Directions()) {
    if (direction.source == source && direction.target == target) return direction.id;
  }
  return std::nullopt;
}

std::optional<DirectionId> DirectionWriting(PictureKind target) {
  for (const Direction& direction : Directions()) {
    if (direction.target == target) return direction.id;
  }
  return std::nullopt;
}

void CheckSourceContent(DirectionId direction, const std::string& source) {
  const PictureKind wanted = DirectionOf(direction).source;
  const auto [found, any] = ReadKind(source);
  if (found == wanted || !any) return;
  const std::string what = std::string("not a ") + PictureKindName(wanted) + " file (";
  if (found == PictureKind::kUnknown) throw Exception(what + "it holds no BMP, JPEG or GIF picture)");
  throw Exception(what + "it holds a " + PictureKindName(found) + " picture)");
}

DirectionId DirectionForContent(const std::string& source, PictureKind target) {
  const PictureKind found = SniffPictureKind(source);
  if (found == PictureKind::kUnknown) throw Exception("not a BMP, JPEG or GIF picture");
  if (found == target) throw Exception(std::string("already a ") + PictureKindName(found) + " picture");
  return *DirectionBetween(found, target);
}
