#include "app/picture_kind.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "support/test_paths.h"

using enum DirectionId;

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

TEST(SniffPictureKind, SignatureBytesTellTheKind) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    PictureKind kind;
  };
  const Case cases[] = {
      {"BMP", {'B', 'M', 0x36, 0}, PictureKind::kBmp},
      {"BMP, the letters alone", {'B', 'M'}, PictureKind::kBmp},
      {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, PictureKind::kJpeg},
      {"JPEG cut after SOI", {0xFF, 0xD8}, PictureKind::kUnknown},
      {"GIF89a", {'G', 'I', 'F', '8', '9', 'a'}, PictureKind::kGif},
      {"GIF87a", {'G', 'I', 'F', '8', '7', 'a'}, PictureKind::kGif},
      {"GIF without its version", {'G', 'I', 'F'}, PictureKind::kUnknown},
      {"lower-case bm", {'b', 'm', 0, 0}, PictureKind::kUnknown},
      {"PNG", {0x89, 'P', 'N', 'G'}, PictureKind::kUnknown},
      {"empty", {}, PictureKind::kUnknown},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SniffPictureKind(c.bytes.data(), c.bytes.size()), c.kind);
    WriteFileBytes(dir / "file", c.bytes);
    EXPECT_EQ(SniffPictureKind((dir / "file").string()), c.kind);
  }
}

TEST(SniffPictureKind, ASourceOfAnotherKindThanItsDirectionReadsFailsNamingBoth) {
  TempDir dir;
  WriteFileBytes(dir / "jpeg.bmp", {0xFF, 0xD8, 0xFF, 0xE0});
  WriteFileBytes(dir / "bmp.gif", {'B', 'M', 0, 0});
  WriteFileBytes(dir / "gif.jpg", {'G', 'I', 'F', '8', '9', 'a'});
  WriteFileBytes(dir / "text.bmp", {'h', 'e', 'l', 'l', 'o'});
  WriteFileBytes(dir / "empty.bmp", {});
  WriteFileBytes(dir / "real.bmp", {'B', 'M'});
  struct Case {
    DirectionId direction;
    const char* file;
    const char* message;  // empty: it passes
  };
  const Case cases[] = {
      {kBmpToJpg, "jpeg.bmp", "not a BMP file (it holds a JPEG picture)"},
      {kGifToBmp, "bmp.gif", "not a GIF file (it holds a BMP picture)"},
      {kJpgToBmp, "gif.jpg", "not a JPEG file (it holds a GIF picture)"},
      {kBmpToJpg, "text.bmp", "not a BMP file (it holds no BMP, JPEG or GIF picture)"},
      {kBmpToJpg, "empty.bmp", ""},
      {kBmpToJpg, "real.bmp", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = (dir / c.file).string();
    if (*c.message) {
      EXPECT_THAT([&] { CheckSourceContent(c.direction, path); }, ThrowsMessage<Exception>(StrEq(c.message)));
    } else {
      EXPECT_NO_THROW(CheckSourceContent(c.direction, path));
    }
  }
  EXPECT_THAT([&] { CheckSourceContent(kBmpToJpg, (dir / "missing.bmp").string()); },
              ThrowsMessage<EFOpenError>(StrEq("Cannot open file " + (dir / "missing.bmp").string())));
}

TEST(SniffPictureKind, ContentChoosesTheDirectionToATargetKind) {
  TempDir dir;
  WriteFileBytes(dir / "a", {'B', 'M'});
  WriteFileBytes(dir / "b", {0xFF, 0xD8, 0xFF});
  WriteFileBytes(dir / "c", {'G', 'I', 'F', '8'});
  WriteFileBytes(dir / "d", {'x'});
  struct Case {
    const char* file;
    PictureKind target;
    std::optional<DirectionId> direction;  // none: fails with message
    const char* message;
  };
  const Case cases[] = {
      {"a", PictureKind::kJpeg, kBmpToJpg, ""},
      {"a", PictureKind::kGif, kBmpToGif, ""},
      {"b", PictureKind::kBmp, kJpgToBmp, ""},
      {"b", PictureKind::kGif, kJpgToGif, ""},
      {"c", PictureKind::kBmp, kGifToBmp, ""},
      {"c", PictureKind::kJpeg, kGifToJpg, ""},
      {"a", PictureKind::kBmp, std::nullopt, "already a BMP picture"},
      {"c", PictureKind::kGif, std::nullopt, "already a GIF picture"},
      {"d", PictureKind::kJpeg, std::nullopt, "not a BMP, JPEG or GIF picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " to " + PictureKindName(c.target));
    const std::string path = (dir / c.file).string();
    if (c.direction) {
      EXPECT_EQ(DirectionForContent(path, c.target), c.direction);
    } else {
      EXPECT_THAT([&] { DirectionForContent(path, c.target); }, ThrowsMessage<Exception>(StrEq(c.message)));
    }
  }
}

}  // namespace
