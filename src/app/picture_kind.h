#pragma once
// The registry of the picture kinds the program converts: each kind's
// codec, with the hooks that load a picture of it as a bitmap and save a
// bitmap as it. Adding a format is adding its codec and one entry here.
// The content check that tells a file's kind asks the codecs alone.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/directions.h"
#include "app/gif_directions.h"
#include "platform/picture_codec.h"

class TBitmap;
class TStream;

struct KindEntry {
  const PictureCodec& codec;
  // The source's picture (read from the stream's position), handed over,
  // as a direction from the kind to BMP gets it.
  std::unique_ptr<TBitmap> (*load)(TStream& source, const ConvertOptions& options);
  // Writes picture into target as a direction to the kind writes it.
  void (*save)(std::unique_ptr<TBitmap> picture, TStream& target, const ConvertOptions& options);
  // Whether the kind's files hold each pixel's opacity: sources with
  // transparency then keep it instead of showing it composed.
  bool keepsOpacity = false;
  // Kinds of several frames: every frame saved as a kind into the target
  // targetFor gives for its number (--frame all); none for kinds of one.
  void (*frames)(PictureKind kind, TStream& source, const ConvertOptions& options,
                 const FrameTargets& targetFor) = nullptr;
};

// In registry order (BMP, JPEG, GIF, ...); content is matched last first.
std::span<const KindEntry> PictureKinds();
// kind's entry; raises for a kind that has none.
const KindEntry& KindEntryOf(PictureKind kind);

// "BMP", "JPEG", "GIF"; "unknown" for kUnknown.
const char* PictureKindName(PictureKind kind);
// The names of all kinds as a message lists them: "BMP, JPEG, GIF, PNG or WebP".
std::string PictureKindNames();

// The kind whose codec takes bytes starting with head as its own;
// kUnknown when none does (an empty head among them).
PictureKind KindOfContent(std::span<const uint8_t> head);
// The kind of a name's extension (the last path component's, any case);
// kUnknown for none.
PictureKind KindOfExtension(const std::string& name);
// The extension targets of kind get: ".jpg".
std::string TargetExtension(PictureKind kind);

// As many bytes as any codec looks at, read from the stream's position,
// which then goes back there (a pipe's bytes stay in its stream, for the
// reader).
std::vector<uint8_t> ReadHead(TStream& stream);
// The head of a plain file, which is then closed; none for a pipe or a
// device, whose content shows only through the stream its reader reads.
// Raises EFOpenError as loading would.
std::optional<std::vector<uint8_t>> PlainFileHead(const std::string& path);

// Raises the failure of content that is of another kind than wanted by
// that kind's own rule: "not a BMP file (it holds a JPEG picture)".
// Content of no known kind passes: wanted's reader has its own word for it.
void CheckContent(PictureKind wanted, std::span<const uint8_t> head);

// Content that is of the kind a run goes to already: the file has nothing
// to be converted for ("already a JPEG picture").
class EAlreadyOfKind : public Exception {
 public:
  using Exception::Exception;
};

// The kind to read a file as for a run to target: the kind of its content;
// for content of no known kind, the kind of its name's extension, whose
// reader then tells what is wrong. Raises "already a GIF picture" for
// content of target's kind, "not a BMP, JPEG, GIF, PNG or WebP picture" when neither
// content nor name gives another kind.
PictureKind KindToRead(const std::string& name, std::span<const uint8_t> head, PictureKind target);

// The direction that reads source and writes target; none when none does.
std::optional<DirectionId> DirectionBetween(PictureKind source, PictureKind target);
// The first direction that writes target; none when none does.
std::optional<DirectionId> DirectionWriting(PictureKind target);
