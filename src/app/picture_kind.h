#pragma once
// A picture's kind told from its first bytes, and the directions that
// follow from kinds: for runs that take each file's direction from its
// content, and for runs that check a source against their direction.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/directions.h"

// BMP files start with "BM", JPEG files with FF D8 FF, GIF files with
// "GIF8"; anything else, an empty file among them, is kUnknown.
PictureKind SniffPictureKind(const uint8_t* bytes, size_t size);
// The kind of a file's first bytes; raises EFOpenError as loading would.
PictureKind SniffPictureKind(const std::string& path);

// "BMP", "JPEG", "GIF"; "unknown" for kUnknown.
const char* PictureKindName(PictureKind kind);

// The direction that reads source and writes target; none when none does.
std::optional<DirectionId> DirectionBetween(PictureKind source, PictureKind target);
// The first direction that writes target; none when none does.
std::optional<DirectionId> DirectionWriting(PictureKind target);

// Raises the failure of a source whose content is of another kind than its
// direction reads: "not a BMP file (it holds a JPEG picture)". An empty file
// passes: the readers have their own rule for it; so does a pipe or a
// device, which is left unread for the reader that loads it.
void CheckSourceContent(DirectionId direction, const std::string& source);

// The direction that turns source, by its content, into target; raises when
// it is of target's kind already or of no known kind (a pipe or a device,
// whose content cannot be looked at before it is loaded, among them).
DirectionId DirectionForContent(const std::string& source, PictureKind target);
