/*
 * Drives the GIF document object through in-memory streams and checks what it then holds, warns
 * about, reports and writes back. Input is put together with a builder or byte by byte and often
 * loaded through a recorder whose handlers are installed before the load, so the callbacks can be
 * compared with the resulting frames. Saved bytes are inspected directly or loaded into a second
 * document. Damaged input runs through one parameterized test whose table gives the exception, the
 * warnings and the number of frames left. A failed load keeps what it had read, so assertions go
 * on after the throw.
 */
#include "gif/gif_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/stream.h"
#include "support/gif_builder.h"
#include "support/test_paths.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using testing_support::GifBuilder;
using testing_support::PlainImageData;
using testing_support::TestColorTable;

// One progress callback as plain values. The defaulted comparison covers all five fields, so
// ElementsAre can match a whole sequence of reports at once.
struct Report {
  std::string sender;
  int stage;
  int percent;
  bool redraw;
  std::string message;
  bool operator==(const Report&) const = default;
};

// A document that records its warnings and progress reports.
struct Recorded {
  TGIFImage document;
  std::vector<std::string> warnings;
  // Filled together with the warnings, so the class name at an index belongs to the warning at the
  // same index.
  std::vector<std::string> senders;
  std::vector<Report> progress;
  // Both handlers capture this, so a recorder has to stay where it was constructed; a copy would
  // keep writing to the old object. Two rules are checked inside the callbacks and need no
  // assertion in the tests: warnings come with severity 1, and progress comes with an empty
  // rectangle.
  Recorded() {
    document.WarningHandler = [this](TObject& sender, int severity, const std::string& message) {
      EXPECT_EQ(severity, 1);
      warnings.push_back(message);
      senders.push_back(sender.ClassName());
    };
    document.OnProgress = [this](TObject& sender, TProgressStage stage, uint8_t percent, bool redraw, const TRect& rect,
                                 const std::string& message) {
      EXPECT_EQ(rect, TRect{});
      progress.push_back({sender.ClassName(), stage, percent, redraw, message});
    };
  }
  // An exception from the load passes through, while whatever was recorded before it stays in the
  // lists for the test to examine.
  void Load(const std::vector<uint8_t>& bytes) {
    TMemoryStream stream(bytes);
    document.LoadFromStream(stream);
  }
};

// Saving also triggers the document's progress handler, so tests that check the reports of a save
// clear the list between loading and saving.
std::vector<uint8_t> Saved(TGIFImage& document) {
  TMemoryStream stream;
  document.SaveToStream(stream);
  return stream.Bytes();
}

std::vector<uint8_t> PixelsOf(const TGIFSubImage& frame) {
  return {frame.Pixels(), frame.Pixels() + frame.PixelsSize()};
}

// A color takes three bytes, so 4 entries give 12 bytes. An empty table gives an empty vector,
// which lets frames with and without a local table go through the same comparison.
std::vector<uint8_t> TableOf(const TGIFColorMap& table) {
  return {table.Entries(), table.Entries() + table.EntryCount() * 3};
}

// Comparing the written bytes works for any class of extension without a comparison per class. The
// cast lets an extension reached through a const document be saved.
std::vector<uint8_t> ExtensionBytes(const TGIFExtension& extension) {
  TMemoryStream stream;
  const_cast<TGIFExtension&>(extension).SaveToStream(stream);
  return stream.Bytes();
}

// Everything a copy must keep, frame by frame. The interlace flag is left
// out: a frame with a local table is written in plain row order.
void ExpectSameContent(const TGIFImage& expected, const TGIFImage& actual) {
  EXPECT_EQ(actual.Width(), expected.Width());
  EXPECT_EQ(actual.Height(), expected.Height());
  EXPECT_EQ(actual.Header().BackgroundIndex, expected.Header().BackgroundIndex);
  EXPECT_EQ(actual.Header().PixelAspect, expected.Header().PixelAspect);
  EXPECT_EQ(TableOf(actual.Header().GlobalTable()), TableOf(expected.Header().GlobalTable()));
  // The counts use ASSERT because the loops index both sides by the expected count. ASSERT leaves
  // just this function: the caller carries on, with the test marked as failed.
  ASSERT_EQ(actual.Frames().ItemCount(), expected.Frames().ItemCount());
  for (int i = 0; i < expected.Frames().ItemCount(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const TGIFSubImage& e = expected.Frames().ItemAt(i);
    const TGIFSubImage& a = actual.Frames().ItemAt(i);
    EXPECT_EQ(a.IsEmpty(), e.IsEmpty());
    // A frame without an image, such as the holder of a comment behind the last image, is compared
    // by its table and extensions alone.
    if (!e.IsEmpty()) {
      EXPECT_EQ(a.BoundsRect(), e.BoundsRect());
      EXPECT_EQ(PixelsOf(a), PixelsOf(e));
    }
    EXPECT_EQ(TableOf(a.LocalColors()), TableOf(e.LocalColors()));
    ASSERT_EQ(a.ExtensionList().ItemCount(), e.ExtensionList().ItemCount());
    for (int k = 0; k < e.ExtensionList().ItemCount(); ++k) {
      EXPECT_EQ(ExtensionBytes(a.ExtensionList().ItemAt(k)), ExtensionBytes(e.ExtensionList().ItemAt(k)));
    }
  }
}

// --- the document object ---

TEST(TGIFImage, NewDocumentIsEmptyWithTheDefaultSettings) {
  TGIFImage document;
  EXPECT_TRUE(document.Empty());
  EXPECT_EQ(document.Width(), 0);
  EXPECT_EQ(document.Height(), 0);
  EXPECT_EQ(document.GetPalette(), nullptr) << "a true-color display";
  EXPECT_EQ(document.DrawFlags, 0x060F);
  EXPECT_EQ(document.ReductionMethod, prWebSafe);
  EXPECT_EQ(document.ReductionBitCount, 8);
  EXPECT_EQ(document.DitherKind, dkClosest);
  EXPECT_EQ(document.EncoderKind, ekLZW);
  EXPECT_EQ(document.BackdropColor, 0x1FFFFFFFu);
  EXPECT_EQ(document.PlaybackSpeed, 100);
  EXPECT_TRUE(document.Equals(document));
  // The second document has the same defaults and no frames either, yet it is not equal, so Equals
  // does more than compare contents.
  TGIFImage other;
  EXPECT_FALSE(document.Equals(other));
}

TEST(TGIFImage, WebSafePaletteFollowsTheDrawFlags) {
  TGIFImage document;
  // The default flags 0x060F set bit 9 (0x0200) and bit 10 (0x0400) together, and with that pair a
  // true-color display gets no web palette.
  EXPECT_FALSE(document.WantsWebPalette());
  document.DrawFlags = 0x0200;
  EXPECT_TRUE(document.WantsWebPalette()) << "bit 9 without bit 10 holds on every display";
  HPALETTE palette = document.GetPalette();
  // Six levels each of red, green and blue make 6 * 6 * 6 = 216 entries. The call after this must
  // return the same handle, so the palette is kept between calls.
  EXPECT_EQ(GetPaletteEntryCount(palette), 216u);
  EXPECT_EQ(document.GetPalette(), palette);
  document.DrawFlags = 0x0000;
  EXPECT_FALSE(document.WantsWebPalette());
}

TEST(TGIFImage, ScreenCannotShrinkBelowAFrame) {
  TGIFImage document;
  auto frame = std::make_unique<TGIFSubImage>(document);
  // The right edge lies at 10 + 25 = 35 and the bottom edge at 0 + 4 = 4, so 30 and 3 are both too
  // small. The screen has grown to hold the frame, and a refused size leaves it as it was.
  frame->PlaceAndSize(10, 0, 25, 4);
  document.AddFrame(std::move(frame));
  EXPECT_THAT([&] { document.SetWidth(30); },
              ThrowsMessage<GIFException>(StrEq("Image width too small for contained frames")));
  EXPECT_THAT([&] { document.SetHeight(3); },
              ThrowsMessage<GIFException>(StrEq("Image height too small for contained frames")));
  EXPECT_EQ(document.Width(), 35);
  EXPECT_EQ(document.Height(), 4);
  document.SetWidth(50);
  EXPECT_EQ(document.Width(), 50);
}

TEST(TGIFImage, AddFrameTakesOnlyItsOwnFrames) {
  TGIFImage document;
  TGIFImage other;
  // A frame is bound to the document given to its constructor and can be added to that one alone.
  // A null pointer is refused with the same message.
  EXPECT_THAT([&] { document.AddFrame(std::make_unique<TGIFSubImage>(other)); },
              ThrowsMessage<GIFException>(StrEq("Object type not supported for operation")));
  EXPECT_THAT([&] { document.AddFrame(std::unique_ptr<TGIFSubImage>()); },
              ThrowsMessage<GIFException>(StrEq("Object type not supported for operation")));
  bool changed = false;
  document.OnChange = [&](TObject&) { changed = true; };
  // The result is the index of the new frame. A frame that was given neither size nor pixels still
  // makes the document non-empty.
  EXPECT_EQ(document.AddFrame(std::make_unique<TGIFSubImage>(document)), 0);
  EXPECT_TRUE(changed);
  EXPECT_FALSE(document.Empty());
}

TEST(TGIFImage, ResetKeepsTheSettings) {
  Recorded r;
  r.Load(GifBuilder().Header(2, 1, TestColorTable(2), 1, 3).Image(0, 0, 2, 1, {1, 0}).Trailer().Bytes());
  r.document.DitherKind = dkStucki;
  // Frames, screen size and global table go, while the dither setting and the warning handler
  // stay, so the object can load again without being set up anew.
  r.document.ResetDocument();
  EXPECT_TRUE(r.document.Empty());
  EXPECT_EQ(r.document.Width(), 0);
  EXPECT_EQ(r.document.Header().GlobalTable().EntryCount(), 0);
  EXPECT_EQ(r.document.DitherKind, dkStucki);
  EXPECT_TRUE(r.document.WarningHandler);
}

// --- reading and writing streams ---

TEST(TGIFImage, LoadsFramesWithTheirExtensions) {
  Recorded r;
  // Extensions belong to the image that follows them: the loop and the control extension go to the
  // first frame, the comment to the second. The control flags 0x09 are 0000 1001 in binary: bit 0
  // marks a transparent color, and bits 2 to 4 hold the disposal code, (0x09 >> 2) & 7 = 2.
  r.Load(GifBuilder()
             .Header(4, 3, TestColorTable(4), 2, 0)
             .Loop(0)
             .GraphicControl(0x09, 50, 3)
             .Image(0, 0, 4, 3, {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 1, 1})
             .Comment({"two"})
             .Image(1, 1, 2, 2, {3, 3, 3, 3}, TestColorTable(4))
             .Trailer()
             .Bytes());
  EXPECT_THAT(r.warnings, IsEmpty());
  TGIFImage& d = r.document;
  EXPECT_EQ(d.Header().LoadedVersion(), "89a");
  EXPECT_EQ(d.Header().BackgroundIndex, 2);
  ASSERT_EQ(d.Frames().ItemCount(), 2);
  const TGIFSubImage& first = d.Frames().ItemAt(0);
  ASSERT_EQ(first.ExtensionList().ItemCount(), 2);
  EXPECT_STREQ(first.ExtensionList().ItemAt(0).ClassName(), "TGIFAppExtNSLoop");
  EXPECT_TRUE(first.HasTransparency());
  EXPECT_EQ(first.ControlExtension()->DisposalCode(), 2);
  EXPECT_THAT(PixelsOf(first), ElementsAre(0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 1, 1));
  const TGIFSubImage& second = d.Frames().ItemAt(1);
  EXPECT_EQ(second.ExtensionList().ItemCount(), 1);
  EXPECT_EQ(second.LocalColors().EntryCount(), 4);
  // Right and bottom are exclusive: position 1 plus size 2 gives 3.
  EXPECT_EQ(second.BoundsRect(), (TRect{1, 1, 3, 3}));
  EXPECT_THAT(PixelsOf(second), ElementsAre(3, 3, 3, 3));
}

TEST(TGIFImage, HeaderWithoutFramesLoadsButDoesNotSave) {
  Recorded r;
  r.Load(GifBuilder().Header(5, 5, TestColorTable(2)).Trailer().Bytes());
  EXPECT_TRUE(r.document.Empty());
  EXPECT_EQ(r.document.Width(), 5);
  r.progress.clear();
  TMemoryStream out;
  // The exception comes before the first byte is written, so the target stays empty. The ending
  // report is sent all the same, with 0 percent where a completed save has 100.
  EXPECT_THAT([&] { r.document.SaveToStream(out); }, ThrowsMessage<GIFException>(StrEq("Unsupported GIF version")));
  EXPECT_EQ(out.Size(), 0);
  EXPECT_THAT(r.progress, ElementsAre(Report{"TGIFImage", psStarting, 0, false, "Saving..."},
                                      Report{"TGIFImage", psEnding, 0, true, "Saving..."}));
}

TEST(TGIFImage, ZeroBytesBetweenBlocksAndAMissingTrailerAreAccepted) {
  Recorded r;
  r.Load(GifBuilder()
             .Header(1, 1, TestColorTable(2))
             .Raw({0, 0})
             .Image(0, 0, 1, 1, {1})
             .Raw({0})
             .Image(0, 0, 1, 1, {0})
             .Raw({0, 0, 0})
             .Trailer()
             .Bytes());
  EXPECT_EQ(r.document.Frames().ItemCount(), 2);
  EXPECT_THAT(r.warnings, IsEmpty());

  // Here the data stops right behind the image, and the end of the stream is accepted in place of
  // the trailer byte.
  Recorded cut;
  cut.Load(GifBuilder().Header(1, 1, TestColorTable(2)).Image(0, 0, 1, 1, {1}).Bytes());
  EXPECT_EQ(cut.document.Frames().ItemCount(), 1);
  EXPECT_THAT(cut.warnings, IsEmpty());
}

// An extension with no image behind it is kept in a frame of its own that has no pixels. When
// saved, that frame adds nothing but its extension: 0x21 0xFE, the length 7, seven characters, a
// closing zero and then the trailer, 12 bytes in all.
TEST(TGIFImage, ExtensionsAfterTheLastImageStayInPlace) {
  const std::vector<uint8_t> bytes = GifBuilder()
                                         .Header(2, 1, TestColorTable(2), 0, 0, "89a")
                                         .Image(0, 0, 2, 1, {1, 0}, {}, false, 2)
                                         .Comment({"the end"})
                                         .Trailer()
                                         .Bytes();
  Recorded r;
  r.Load(bytes);
  ASSERT_EQ(r.document.Frames().ItemCount(), 2);
  EXPECT_TRUE(r.document.Frames().ItemAt(1).IsEmpty());
  EXPECT_EQ(r.document.Frames().ItemAt(1).ExtensionList().ItemCount(), 1);
  const std::vector<uint8_t> saved = Saved(r.document);
  const std::vector<uint8_t> comment = {0x21, 0xFE, 7, 't', 'h', 'e', ' ', 'e', 'n', 'd', 0x00, 0x3B};
  // Guards the iterator arithmetic below, which would leave the vector if too little had been
  // written.
  ASSERT_GT(saved.size(), comment.size());
  EXPECT_EQ(std::vector<uint8_t>(saved.end() - static_cast<ptrdiff_t>(comment.size()), saved.end()), comment);
}

// Behind an extension a zero is not skipped as it is behind an image: it draws a warning and
// closes the extension list. The control extension is left in a frame without pixels, and the
// image becomes a second frame to which the control no longer applies.
TEST(TGIFImage, StrayZeroSeparatesAControlExtensionFromItsImage) {
  Recorded r;
  r.Load(GifBuilder()
             .Header(1, 1, TestColorTable(2))
             .GraphicControl(0x01, 0, 1)
             .Raw({0x00})
             .Image(0, 0, 1, 1, {0})
             .Trailer()
             .Bytes());
  EXPECT_THAT(r.warnings, ElementsAre("Invalid extension introducer"));
  EXPECT_THAT(r.senders, ElementsAre("TGIFExtensionList"));
  ASSERT_EQ(r.document.Frames().ItemCount(), 2);
  EXPECT_TRUE(r.document.Frames().ItemAt(0).IsEmpty());
  EXPECT_EQ(r.document.Frames().ItemAt(0).ExtensionList().ItemCount(), 1);
  EXPECT_EQ(r.document.Frames().ItemAt(1).ExtensionList().ItemCount(), 0);
  EXPECT_THAT(PixelsOf(r.document.Frames().ItemAt(1)), ElementsAre(0));
}

// A stray byte behind an extension is read as the image's separator; the
// image is written back behind 0x2C, so the copy reads cleanly.
TEST(TGIFImage, StrayByteBeforeAnImageBecomesASeparator) {
  std::vector<uint8_t> bytes =
      GifBuilder().Header(1, 1, TestColorTable(2)).GraphicControl(0x00, 5, 0).Image(0, 0, 1, 1, {1}).Trailer().Bytes();
  // The header takes 13 bytes, two colors take 6 and the control extension 8, which puts the
  // separator at offset 27. The saved copy has the same blocks in front, so the offset holds there
  // too.
  const size_t separator = 13 + 6 + 8;
  ASSERT_EQ(bytes[separator], 0x2C);
  bytes[separator] = 0x29;
  Recorded r;
  r.Load(bytes);
  EXPECT_THAT(r.warnings, ElementsAre("Invalid extension introducer"));
  ASSERT_EQ(r.document.Frames().ItemCount(), 1);
  EXPECT_EQ(r.document.Frames().ItemAt(0).Descriptor().SeparatorByte, 0x29);
  EXPECT_THAT(PixelsOf(r.document.Frames().ItemAt(0)), ElementsAre(1));
  const std::vector<uint8_t> saved = Saved(r.document);
  EXPECT_EQ(saved[separator], 0x2C);
  Recorded again;
  again.Load(saved);
  EXPECT_THAT(again.warnings, IsEmpty());
}

// The frame list stops at 0x99, so the second image is not loaded. The trailer is read next, does
// not find 0x3B and adds its own warning; neither problem throws.
TEST(TGIFImage, UnknownBlockEndsTheFramesAndTheTrailerWarns) {
  Recorded r;
  r.Load(
      GifBuilder().Header(1, 1, TestColorTable(2)).Image(0, 0, 1, 1, {1}).Raw({0x99}).Image(0, 0, 1, 1, {0}).Bytes());
  EXPECT_EQ(r.document.Frames().ItemCount(), 1);
  EXPECT_THAT(r.warnings, ElementsAre("Unknown GIF block type", "Invalid Image trailer"));
  EXPECT_THAT(r.senders, ElementsAre("TGIFImageList", "TGIFTrailer"));
}

TEST(TGIFImage, FailedLoadKeepsWhatWasReadAndRewinds) {
  const std::vector<uint8_t> whole =
      GifBuilder().Header(3, 1, TestColorTable(2)).Image(0, 0, 3, 1, {1, 0, 1}).Descriptor(0, 0, 3, 1, 0).Bytes();
  std::vector<uint8_t> bytes = {0xAA, 0xBB};
  // The second descriptor has 10 bytes, and dropping 4 leaves 6, so the load fails once the first
  // frame is complete. The two bytes in front make the load start at position 2, which tells a
  // return to the start of the load from a rewind to 0.
  bytes.insert(bytes.end(), whole.begin(), whole.end() - 4);
  Recorded r;
  TMemoryStream stream(bytes);
  stream.SetPosition(2);
  EXPECT_THAT([&] { r.document.LoadFromStream(stream); }, ThrowsMessage<GIFException>(StrEq("Premature end of data")));
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_EQ(r.document.Width(), 3);
  ASSERT_EQ(r.document.Frames().ItemCount(), 1);
  EXPECT_THAT(PixelsOf(r.document.Frames().ItemAt(0)), ElementsAre(1, 0, 1));
  // A failed load still closes its progress sequence, with 0 percent, so a listener waiting for
  // the ending report gets one.
  EXPECT_EQ(r.progress.back(), (Report{"TGIFImage", psEnding, 0, true, "Loading..."}));
}

// A frame that dies in the middle of its load must not touch the screen.
TEST(TGIFImage, FailedFrameLeavesTheScreenAsRead) {
  Recorded r;
  // The descriptor announces 60000 x 30000 pixels, 1.8 billion, while the data holds one. The
  // screen must stay 32 x 32, and the warning about a frame exceeding it must not appear. The
  // check is on the exception type, not on its message.
  TMemoryStream stream(GifBuilder()
                           .Header(32, 32, TestColorTable(4))
                           .Descriptor(0, 0, 60000, 30000, 0)
                           .Raw(PlainImageData(2, {1}))
                           .Bytes());
  EXPECT_THROW(r.document.LoadFromStream(stream), GIFException);
  EXPECT_EQ(r.document.Width(), 32);
  EXPECT_EQ(r.document.Height(), 32);
  EXPECT_THAT(r.warnings, IsEmpty());
}

// One damaged stream and its full outcome. Exception and warnings are independent of each other: a
// stream can throw without a warning, or load and still warn.
struct DamagedStream {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* failure;                // null: loads
  std::vector<std::string> warnings;  // reported while loading, in order
  int frames;                         // held afterwards
};

class GIFDamagedStream : public ::testing::TestWithParam<DamagedStream> {};

TEST_P(GIFDamagedStream, BehavesAsItShould) {
  const DamagedStream& c = GetParam();
  Recorded r;
  if (c.failure) {
    EXPECT_THAT([&] { r.Load(c.bytes); }, ThrowsMessage<GIFException>(StrEq(c.failure)));
  } else {
    r.Load(c.bytes);
  }
  // Checked after a throw as well, so what a failed load leaves behind is part of the expected
  // outcome.
  EXPECT_EQ(r.warnings, c.warnings);
  EXPECT_EQ(r.document.Frames().ItemCount(), c.frames);
}

// A 2 x 2 screen with two colors and no trailer. It loads by itself, so a failure in a longer case
// comes from what is appended.
std::vector<uint8_t> Head() { return GifBuilder().Header(2, 2, TestColorTable(2)).Bytes(); }

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Announces a frame that fills the screen and has no local table, then appends the data unchanged,
// so a case can supply broken sub-blocks.
std::vector<uint8_t> Frame(const std::vector<uint8_t>& data) {
  return Join({GifBuilder().Descriptor(0, 0, 2, 2, 0).Bytes(), data});
}

// Cut global tables and descriptors throw, while a sub-block or control extension that breaks off
// warns and leaves a frame. Flags 0x81 announce 2 << 1 = 4 colors, 12 bytes, of which the cut
// tables have 3 and 2. StrayBlock also gets the trailer warning, because the unknown byte is still
// there to be read; at the end of the data the trailer is silent. CircularEntry holds 3-bit codes,
// lowest bits first: 4 clears the table, then 6, the first free code, comes before an entry exists
// for it. Names become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, GIFDamagedStream,
    ::testing::Values(
        DamagedStream{"Empty", {}, "Premature end of data", {}, 0}, DamagedStream{"HeaderOnly", Head(), nullptr, {}, 0},
        DamagedStream{"CutInsideTheGlobalTable",
                      {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x81, 0, 0, 1, 2, 3},
                      "Premature end of data",
                      {},
                      0},
        DamagedStream{"CutInsideADescriptor", Join({Head(), {0x2C, 0, 0, 0}}), "Premature end of data", {}, 0},
        DamagedStream{"CutInsideALocalTable",
                      Join({Head(), GifBuilder().Descriptor(0, 0, 2, 2, 0x81).Bytes(), {1, 2}}),
                      "Premature end of data",
                      {},
                      0},
        DamagedStream{"NoImageData", Join({Head(), GifBuilder().Descriptor(0, 0, 2, 2, 0).Bytes()}), nullptr, {}, 1},
        DamagedStream{"SubBlockLongerThanTheStream",
                      Join({Head(), Frame({0x02, 0x10, 0x8C})}),
                      nullptr,
                      {"Premature end of data"},
                      1},
        DamagedStream{"TerminatorOnly",
                      Join({Head(), Frame({0x02, 0x00}), {0x3B}}),
                      nullptr,
                      {"Decoder bit buffer under-run", "Decoder bit buffer under-run"},
                      1},
        DamagedStream{"UnknownExtension", Join({Head(), {0x21, 0x2A, 0x00, 0x3B}}), "Unknown extension type", {}, 0},
        DamagedStream{"SecondFrameUnknownExtension",
                      Join({Head(), Frame(PlainImageData(2, {0, 1, 1, 0})), {0x21, 0x2A, 0x00, 0x3B}}),
                      "Unknown extension type",
                      {},
                      1},
        DamagedStream{
            "StrayBlock", Join({Head(), {0x42}}), nullptr, {"Unknown GIF block type", "Invalid Image trailer"}, 0},
        DamagedStream{"BytesAfterTheTrailer",
                      Join({Head(), Frame(PlainImageData(2, {0, 1, 1, 0})), {0x3B, 1, 2}}),
                      nullptr,
                      {},
                      1},
        DamagedStream{"ZeroWidthFrame",
                      Join({Head(), GifBuilder().Descriptor(0, 0, 0, 2, 0).Bytes(), PlainImageData(2, {1, 1, 1, 1})}),
                      nullptr,
                      {"Image exceeds Logical Screen size"},
                      1},
        DamagedStream{
            "ShortControlExtension", Join({Head(), {0x21, 0xF9, 0x04, 0x00}}), nullptr, {"Premature end of data"}, 1},
        DamagedStream{"CircularEntry",
                      Join({Head(), Frame({0x02, 0x02, 0xB4, 0x0D, 0x00})}),
                      "Circular decoder table entry",
                      {},
                      0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TGIFImage, LoadingReportsProgressPerFrame) {
  Recorded r;
  r.Load(GifBuilder()
             .Header(1, 1, TestColorTable(2))
             .Image(0, 0, 1, 1, {0})
             .Image(0, 0, 1, 1, {1})
             .Image(0, 0, 1, 1, {0})
             .Trailer()
             .Bytes());
  ASSERT_EQ(r.progress.size(), 5u);
  EXPECT_EQ(r.progress.front(), (Report{"TGIFImage", psStarting, 0, false, "Loading..."}));
  EXPECT_EQ(r.progress.back(), (Report{"TGIFImage", psEnding, 100, true, "Loading..."}));
  int previous = 0;
  // Reports 1 to 3 come from the frame list, between the document's own start and end, and the
  // percentage has to rise with each frame.
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(r.progress[i].sender, "TGIFImageList");
    EXPECT_EQ(r.progress[i].stage, psRunning);
    EXPECT_GT(r.progress[i].percent, previous);
    previous = r.progress[i].percent;
  }
  // Header and table take 13 + 6 = 19 bytes and each one-pixel image 15, so the third image ends
  // at 19 + 45 = 64, and 64 * 100 / 65 gives 98.
  EXPECT_EQ(previous, 98) << "64 of 65 bytes: the third frame ends before the trailer";
}

TEST(TGIFImage, SavingReportsProgressPerFrame) {
  Recorded r;
  r.Load(GifBuilder().Header(1, 1, TestColorTable(2)).Image(0, 0, 1, 1, {0}).Image(0, 0, 1, 1, {1}).Bytes());
  // Drops the reports of the load. While saving, the percentage counts frames instead of bytes:
  // one of two is 50.
  r.progress.clear();
  Saved(r.document);
  EXPECT_THAT(r.progress, ElementsAre(Report{"TGIFImage", psStarting, 0, false, "Saving..."},
                                      Report{"TGIFImageList", psRunning, 50, false, "Saving..."},
                                      Report{"TGIFImageList", psRunning, 100, false, "Saving..."},
                                      Report{"TGIFImage", psEnding, 100, true, "Saving..."}));
}

TEST(TGIFImage, VersionIs87aUntilAFrameHasAnExtension) {
  Recorded r;
  r.Load(GifBuilder().Header(2, 1, {}, 0, 0, "89a").Image(0, 0, 2, 1, {0, 1}, TestColorTable(2)).Trailer().Bytes());
  // The stream was loaded as 89a but is written as 87a: the version is worked out from the content
  // at each save, not carried over from the load.
  std::vector<uint8_t> saved = Saved(r.document);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 6), "GIF87a");
  TGIFSubImage& frame = r.document.Frames().ItemAt(0);
  frame.ExtensionList().Append(std::make_unique<TGIFGraphicControlExtension>(frame));
  saved = Saved(r.document);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 6), "GIF89a");
}

// --- round trips ---

TEST(TGIFImage, SavedDocumentsReadBackTheSame) {
  // The fixed seed gives the same sizes and pixels on each run, so a failure can be repeated. The
  // loops build 8 * 2 * 2 = 32 documents.
  std::mt19937 random(7);
  for (int bits = 1; bits <= 8; ++bits) {
    for (bool interlaced : {false, true}) {
      for (bool local : {false, true}) {
        SCOPED_TRACE("bits " + std::to_string(bits) + (interlaced ? " interlaced" : "") + (local ? " local" : ""));
        TGIFImage document;
        const int colors = 1 << bits;
        // The colors go either into the global table or into each frame's own, so the local runs
        // also cover a document without a global table.
        if (!local) {
          for (int i = 0; i < colors; ++i)
            document.Header().GlobalTable().AppendColor(RGB(static_cast<uint8_t>(i), 1, 2));
        }
        for (int f = 0; f < 3; ++f) {
          auto frame = std::make_unique<TGIFSubImage>(document);
          const auto width = static_cast<uint16_t>(1 + random() % 37);
          const auto height = static_cast<uint16_t>(1 + random() % 23);
          frame->PlaceAndSize(static_cast<uint16_t>(f), static_cast<uint16_t>(2 * f), width, height);
          frame->SetInterlaced(interlaced);
          if (local) {
            for (int i = 0; i < colors; ++i) frame->LocalColors().AppendColor(RGB(3, static_cast<uint8_t>(i), 4));
          }
          // Runs and noise, so strings of every length occur.
          for (int i = 0; i < frame->PixelsSize(); ++i) {
            // About a third of the pixels are random, the others form runs of five. Both are taken
            // modulo the color count, so an index stays inside the table: with 2 bits, 0 to 3.
            frame->Pixels()[i] = static_cast<uint8_t>(random() % 3 == 0 ? random() % colors : (i / 5) % colors);
          }
          // With a control extension on the middle frame alone, one that ended up on a neighbor
          // would show in the comparison.
          if (f == 1) {
            auto control = std::make_unique<TGIFGraphicControlExtension>(*frame);
            control->SetDelayHundredths(static_cast<uint16_t>(bits));
            frame->ExtensionList().Append(std::move(control));
          }
          document.AddFrame(std::move(frame));
        }
        const std::vector<uint8_t> bytes = Saved(document);
        TGIFImage copy;
        TMemoryStream stream(bytes);
        copy.LoadFromStream(stream);
        // The load must stop directly behind the trailer, with nothing left over.
        EXPECT_EQ(stream.Position(), stream.Size());
        ExpectSameContent(document, copy);
        if (!local) {
          for (int f = 0; f < 3; ++f) EXPECT_EQ(copy.Frames().ItemAt(f).IsInterlaced(), interlaced);
        }
        // This holds for interlaced frames with a local table too: the first save already wrote
        // them in plain order, so the copy has no interlace flag left to lose.
        EXPECT_EQ(Saved(copy), bytes) << "a second save writes the same bytes";
      }
    }
  }
}

TEST(TGIFImage, LargeFrameWithAFullCodeTableRoundTrips) {
  TGIFImage document;
  for (int i = 0; i < 256; ++i) document.Header().GlobalTable().AppendColor(RGB(static_cast<uint8_t>(i), 0, 0));
  auto frame = std::make_unique<TGIFSubImage>(document);
  // 301 * 207 = 62307 random pixels over 256 colors produce far more strings than the 4096 codes a
  // GIF table can hold. The table fills up before the frame ends, and encoder and decoder must
  // agree on how to go on.
  frame->PlaceAndSize(0, 0, 301, 207);
  std::mt19937 random(11);
  for (int i = 0; i < frame->PixelsSize(); ++i) frame->Pixels()[i] = static_cast<uint8_t>(random());
  document.AddFrame(std::move(frame));
  TGIFImage copy;
  TMemoryStream stream(Saved(document));
  copy.LoadFromStream(stream);
  ExpectSameContent(document, copy);
}

TEST(TGIFImage, AssignCopiesADocument) {
  Recorded source;
  // Loads as two frames, the image and a frame without pixels that holds the trailing comment.
  // That is why the copy reports 50 and then 100 percent.
  source.Load(GifBuilder()
                  .Header(3, 2, TestColorTable(4), 1, 5)
                  .GraphicControl(0x01, 7, 2)
                  .Image(0, 0, 3, 2, {0, 1, 2, 3, 2, 1})
                  .Comment({"tail"})
                  .Trailer()
                  .Bytes());
  source.document.DrawFlags = 0x0001;
  source.document.ReductionMethod = prGrayRamp;
  source.document.EncoderKind = ekRLE;
  source.document.PlaybackSpeed = 50;
  source.progress.clear();

  TGIFImage copy;
  copy.Assign(&source.document);
  ExpectSameContent(source.document, copy);
  // Draw flags and reduction method are copied along with the content. Encoder kind, playback
  // speed and handlers are not: the copy keeps its own, here the defaults.
  EXPECT_EQ(copy.DrawFlags, 0x0001);
  EXPECT_EQ(copy.ReductionMethod, prGrayRamp);
  EXPECT_EQ(copy.EncoderKind, ekLZW);
  EXPECT_EQ(copy.PlaybackSpeed, 100);
  EXPECT_FALSE(copy.OnProgress);
  EXPECT_FALSE(copy.WarningHandler);
  // The reports come through the source's handler, as the copy has none. The ending report asks
  // for no redraw, unlike that of a load or save.
  EXPECT_THAT(source.progress, ElementsAre(Report{"TGIFImage", psStarting, 0, false, "Copying..."},
                                           Report{"TGIFImage", psRunning, 50, false, "Copying..."},
                                           Report{"TGIFImage", psRunning, 100, false, "Copying..."},
                                           Report{"TGIFImage", psEnding, 100, false, "Copying..."}));
  // Assigning a document to itself must not drop its frames, whereas assigning null empties it.
  copy.Assign(&copy);
  EXPECT_EQ(copy.Frames().ItemCount(), 2);
  copy.Assign(nullptr);
  EXPECT_TRUE(copy.Empty());
}

}  // namespace
