/*
 * Checks how a picture's kind is told from its first bytes or its name, and what the conversions
 * do with the answer. Small hand-made heads go to KindOfContent, then to CheckContent, which
 * refuses a wrong kind, and to KindToRead, which picks the reader. Other tests walk the tables
 * from Directions() and PictureKinds(), so an entry added there comes under test without a new
 * case. The tests share no state, and those that write files each use a TempDir of their own.
 */
#include "app/picture_kind.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "support/bmp_fixtures.h"
#include "support/gif_builder.h"
#include "support/test_paths.h"

using enum DirectionId;

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Each kind is told by its reader's own rule, nothing more: libjpeg takes
// any file that opens with SOI, the GIF header "GIF" in any case at the
// start or four bytes in.
TEST(PictureKinds, TheCodecsOwnRulesTellTheKind) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    PictureKind kind;
  };
  // The short rows fix how little is enough: two bytes for BMP and JPEG, three letters for GIF,
  // while four of PNG's eight signature bytes are not. WebP needs both RIFF and, at offset 8,
  // WEBP. The size between them is not held against the data: the row claims 2313 bytes (9 + 9 *
  // 256) and has 12.
  const Case cases[] = {
      {"BMP", {'B', 'M', 0x36, 0}, PictureKind::kBmp},
      {"BMP, the letters alone", {'B', 'M'}, PictureKind::kBmp},
      {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, PictureKind::kJpeg},
      {"JPEG cut after SOI", {0xFF, 0xD8}, PictureKind::kJpeg},
      {"GIF89a", {'G', 'I', 'F', '8', '9', 'a'}, PictureKind::kGif},
      {"GIF without its version", {'G', 'I', 'F'}, PictureKind::kGif},
      {"gif in lower case", {'g', 'i', 'f', '8', '9', 'a'}, PictureKind::kGif},
      {"GIF four bytes in", {0, 0, 1, 2, 'G', 'I', 'F', '8', '9', 'a'}, PictureKind::kGif},
      {"GIF three bytes in", {0, 1, 2, 'G', 'I', 'F', '8', '9', 'a'}, PictureKind::kUnknown},
      {"lower-case bm", {'b', 'm', 0, 0}, PictureKind::kUnknown},
      {"FF alone", {0xFF}, PictureKind::kUnknown},
      {"PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, PictureKind::kPng},
      {"PNG cut in its signature", {0x89, 'P', 'N', 'G'}, PictureKind::kUnknown},
      {"WebP", {'R', 'I', 'F', 'F', 9, 9, 0, 0, 'W', 'E', 'B', 'P'}, PictureKind::kWebp},
      {"RIFF of another kind", {'R', 'I', 'F', 'F', 9, 9, 0, 0, 'W', 'A', 'V', 'E'}, PictureKind::kUnknown},
      {"empty", {}, PictureKind::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KindOfContent(c.bytes), c.kind);
    // The same bytes through a stream must give the same kind, and ReadHead must put the position
    // back, or a picture loaded next from that stream would lack its first bytes.
    TMemoryStream stream(c.bytes);
    EXPECT_EQ(KindOfContent(ReadHead(stream)), c.kind);
    EXPECT_EQ(stream.Position(), 0) << "the reader reads from the start";
  }
}

TEST(PictureKinds, NamesAndExtensionsComeFromTheCodecs) {
  EXPECT_EQ(PictureKindNames(), "BMP, JPEG, GIF, PNG or WebP");
  EXPECT_STREQ(PictureKindName(PictureKind::kJpeg), "JPEG");
  EXPECT_EQ(KindOfExtension("dir.gif/Photo.JPEG"), PictureKind::kJpeg);
  EXPECT_EQ(KindOfExtension("a.Bmp"), PictureKind::kBmp);
  // The dot belongs to the folder, so it must not make the file a GIF.
  EXPECT_EQ(KindOfExtension("dir.gif/noext"), PictureKind::kUnknown);
  EXPECT_EQ(TargetExtension(PictureKind::kJpeg), ".jpg");
  EXPECT_EQ(KindOfExtension("a.PNG"), PictureKind::kPng);
  EXPECT_EQ(KindOfExtension("a.webp"), PictureKind::kWebp);
  for (const Direction& direction : Directions()) {
    SCOPED_TRACE(direction.label);
    EXPECT_EQ(direction.extension, TargetExtension(direction.target));
    // Looking a direction up by its two kinds must lead back to its own id, so two directions with
    // the same source and target would fail here.
    EXPECT_EQ(DirectionBetween(direction.source, direction.target), direction.id);
  }
}

// Only content of another kind by that kind's own rule is refused before
// it is read; content of no known kind is left to the direction's reader,
// so that the window and the command line say the same of it.
TEST(PictureKinds, ContentOfAnotherKindFailsNamingBoth) {
  struct Case {
    PictureKind wanted;
    std::vector<uint8_t> head;
    const char* message;  // empty: it passes
  };
  // The head with GIF four bytes in stands here twice: refused where a BMP is wanted, passed where
  // a GIF is.
  const Case cases[] = {
      {PictureKind::kBmp, {0xFF, 0xD8, 0xFF, 0xE0}, "not a BMP file (it holds a JPEG picture)"},
      {PictureKind::kGif, {'B', 'M', 0, 0}, "not a GIF file (it holds a BMP picture)"},
      {PictureKind::kJpeg, {'G', 'I', 'F', '8', '9', 'a'}, "not a JPEG file (it holds a GIF picture)"},
      {PictureKind::kBmp, {0, 0, 0, 0, 'G', 'I', 'F', '8', '9', 'a'}, "not a BMP file (it holds a GIF picture)"},
      {PictureKind::kGif, {0, 0, 0, 0, 'G', 'I', 'F', '8', '9', 'a'}, ""},
      {PictureKind::kBmp, {'h', 'e', 'l', 'l', 'o'}, ""},
      {PictureKind::kBmp, {}, ""},
      {PictureKind::kBmp, {'B', 'M'}, ""},
  };
  for (const Case& c : cases) {
    // The rows have no names, but kind and head length together differ in each of them.
    SCOPED_TRACE(std::string(PictureKindName(c.wanted)) + " " + std::to_string(c.head.size()));
    if (*c.message) {
      EXPECT_THAT([&] { CheckContent(c.wanted, c.head); }, ThrowsMessage<Exception>(StrEq(c.message)));
    } else {
      EXPECT_NO_THROW(CheckContent(c.wanted, c.head));
    }
  }
}

TEST(PictureKinds, ARunToAKindReadsTheContentsKindOrElseTheNamesOne) {
  struct Case {
    const char* name;
    std::vector<uint8_t> head;
    PictureKind target;
    PictureKind read;  // kUnknown: fails with message
    const char* message;
  };
  // The content outranks the name: a.gif starting with BM is read as BMP, and a.bmp holding a GIF
  // may go to BMP. The name decides only when the content tells nothing, as for junk.bmp. For
  // junk.jpg to JPEG the name gives just the target's kind, and the message is that of an unknown
  // picture, not "already a JPEG picture", since nothing in the content bears that out.
  const Case cases[] = {
      {"a.gif", {'B', 'M'}, PictureKind::kJpeg, PictureKind::kBmp, ""},
      {"a", {0xFF, 0xD8, 0xFF}, PictureKind::kGif, PictureKind::kJpeg, ""},
      {"a.bmp", {0, 0, 0, 0, 'G', 'I', 'F', '8'}, PictureKind::kBmp, PictureKind::kGif, ""},
      {"junk.bmp", {'x'}, PictureKind::kJpeg, PictureKind::kBmp, ""},
      {"empty.gif", {}, PictureKind::kBmp, PictureKind::kGif, ""},
      {"a.bmp", {'B', 'M'}, PictureKind::kBmp, PictureKind::kUnknown, "already a BMP picture"},
      {"junk.jpg", {'x'}, PictureKind::kJpeg, PictureKind::kUnknown, "not a BMP, JPEG, GIF, PNG or WebP picture"},
      {"notes.txt", {'x'}, PictureKind::kJpeg, PictureKind::kUnknown, "not a BMP, JPEG, GIF, PNG or WebP picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " to " + PictureKindName(c.target));
    if (c.read != PictureKind::kUnknown) {
      EXPECT_EQ(KindToRead(c.name, c.head, c.target), c.read);
    } else {
      EXPECT_THAT([&] { KindToRead(c.name, c.head, c.target); }, ThrowsMessage<Exception>(StrEq(c.message)));
    }
  }
}

TEST(PictureKinds, APlainFileShowsItsHeadAPipeWaitsForItsReader) {
  TempDir dir;
  WriteFileBytes(dir / "a.bmp", {'B', 'M', 1, 2, 3});
  EXPECT_EQ(PlainFileHead((dir / "a.bmp").string()), (std::vector<uint8_t>{'B', 'M', 1, 2, 3}));
  // A device gives nullopt rather than an empty head, so a caller can tell that nothing was looked
  // at.
  EXPECT_EQ(PlainFileHead("/dev/null"), std::nullopt);
  EXPECT_THAT([&] { PlainFileHead((dir / "missing.bmp").string()); },
              ThrowsMessage<EFOpenError>(StrEq("Cannot open file " + (dir / "missing.bmp").string())));
}

// The kinds' load and save hooks are what a conversion between kinds that
// no direction joins runs; between the kinds the directions join they write
// what the directions write.
TEST(PictureKinds, TheHooksWriteWhatTheDirectionsWrite) {
  TempDir dir;
  WriteFileBytes(dir / "p.bmp",
                 testing_support::MakeBmp24(3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0, 0xFFFFFF, 0x808080}));
  // Made before the loop, because the directions that read JPEG take p.jpg as their source.
  ConvertFile(kBmpToJpg, (dir / "p.bmp").string(), (dir / "p.jpg").string());
  WriteFileBytes(dir / "p.gif", testing_support::GifBuilder()
                                    .Header(2, 1, testing_support::TestColorTable(4))
                                    .Image(0, 0, 2, 1, {1, 3})
                                    .Trailer()
                                    .Bytes());
  // Both ways get this same object, since another JPEG quality on one side would change the bytes
  // compared below.
  ConvertOptions options;
  options.jpegQuality = 75;
  for (const Direction& direction : Directions()) {
    SCOPED_TRACE(direction.label);
    // A direction that reads a further kind needs its own p file written above.
    const std::string source = (dir / ("p" + TargetExtension(direction.source))).string();
    // The index keeps targets of one kind apart: BMP to JPEG and GIF to JPEG both end in .jpg, and
    // ConvertFile throws ENameTaken when the target exists.
    const std::string byDirection =
        (dir / ("d" + std::to_string(DirectionIndex(direction.id)) + direction.extension)).string();
    ConvertFile(direction.id, source, byDirection, options);
    TFileStream in(source, fmOpenRead);
    TMemoryStream out;
    KindEntryOf(direction.target).save(KindEntryOf(direction.source).load(in, options), out, options);
    EXPECT_EQ(out.Bytes(), ReadFileBytes(byDirection));
  }
}

// Each codec's leniencies are named once, in its own table; the notes on
// the formats mirror them section by section.
TEST(PictureKinds, EveryLeniencyIsDocumented) {
  const std::string notes = [] {
    const std::vector<uint8_t> bytes = ReadFileBytes(std::string(PICCONV_DOC_DIR) + "/formats.md");
    return std::string(bytes.begin(), bytes.end());
  }();
  for (const KindEntry& kind : PictureKinds()) {
    SCOPED_TRACE(kind.codec.name);
    // The line breaks on both sides make this match a whole second-level heading, not a deeper one
    // or a longer title.
    const size_t start = notes.find(std::string("\n## ") + kind.codec.name + "\n");
    ASSERT_NE(start, std::string::npos);
    // The search starts one past this heading so as not to find it again. In the last section find
    // gives npos, and substr cuts the huge length down to the end of the notes.
    const std::string section = notes.substr(start, notes.find("\n## ", start + 1) - start);
    // With an empty list the loop below would pass without checking a thing.
    EXPECT_FALSE(kind.codec.leniencies.empty());
    for (const Leniency& leniency : kind.codec.leniencies) {
      EXPECT_NE(section.find(std::string("| ") + leniency.name + " |"), std::string::npos) << leniency.name;
      EXPECT_NE(section.find(std::string("`") + leniency.test + "`"), std::string::npos) << leniency.test;
    }
  }
}

}  // namespace
