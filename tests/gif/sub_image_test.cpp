/*
 * Drives a GIF frame through sizing, pixel access, color tables, palettes, loading, saving and
 * copying, and checks its effect on the document it belongs to. Byte streams are put together by
 * hand, loaded into a frame, and compared with the resulting pixels, warnings and stream position;
 * saving is checked against exact bytes. Some frames are listed in the document, others are only
 * constructed with a reference to it, and just the listed ones count toward its pixel total.
 * Damage that can be tolerated shows up in the collected warnings, while refusals are matched by
 * the exact text of a GIFException.
 */
#include "gif/sub_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gif/gif_image.h"
#include "lzw/lzw_row_decoder.h"
#include "platform/stream.h"
#include "support/gif_builder.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using testing_support::PlainImageData;
using testing_support::TestColorTable;

// The warning handler captures this, so a Fixture has to stay where it was constructed; a copy or
// move would leave the handler writing to the old object's vector.
struct Fixture {
  TGIFImage document;
  std::vector<std::string> warnings;
  Fixture() {
    document.WarningHandler = [this](TObject&, int, const std::string& message) { warnings.push_back(message); };
  }
  // The reference is taken before the move because the local pointer is empty afterwards. The
  // document's list owns the frame, so the reference is good only while the frame stays alive
  // there.
  TGIFSubImage& NewFrame() {
    auto frame = std::make_unique<TGIFSubImage>(document);
    TGIFSubImage& added = *frame;
    document.AddFrame(std::move(frame));
    return added;
  }
};

// Copies the buffer, one byte per pixel, so a result stays valid when the frame later resizes or
// releases its pixels.
std::vector<uint8_t> PixelsOf(const TGIFSubImage& frame) {
  return {frame.Pixels(), frame.Pixels() + frame.PixelsSize()};
}

// Gives the ten bytes of an image descriptor, with each 16-bit value low byte first: a width of
// 300 becomes 0x2C, 0x01. In flags, 0x80 announces a local color table, 0x40 interlacing, and the
// low three bits n a table of 2^(n+1) colors.
std::vector<uint8_t> Descriptor(uint16_t left, uint16_t top, uint16_t width, uint16_t height, uint8_t flags) {
  return {0x2C,
          static_cast<uint8_t>(left),
          static_cast<uint8_t>(left >> 8),
          static_cast<uint8_t>(top),
          static_cast<uint8_t>(top >> 8),
          static_cast<uint8_t>(width),
          static_cast<uint8_t>(width >> 8),
          static_cast<uint8_t>(height),
          static_cast<uint8_t>(height >> 8),
          flags};
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(TGIFSubImage, NewFrameIsEmptyAndWritesOnlyItsExtensions) {
  Fixture f;
  TGIFSubImage frame(f.document);
  EXPECT_TRUE(frame.IsEmpty());
  EXPECT_EQ(frame.Descriptor().SeparatorByte, 0x2C);
  EXPECT_EQ(frame.RequiredVersion(), fr87a);
  EXPECT_TRUE(frame.MaskPending());
  TMemoryStream out;
  frame.SaveToStream(out);
  EXPECT_EQ(out.Size(), 0);
  frame.ExtensionList().Append(std::make_unique<TGIFCommentExtension>(frame));
  frame.SaveToStream(out);
  // A comment without lines still writes its introducer, its label and the zero-length block that
  // ends it, and no descriptor follows because the frame has no image.
  EXPECT_THAT(out.Bytes(), ElementsAre(0x21, 0xFE, 0x00));
  EXPECT_EQ(f.document.Frames().ItemCount(), 0) << "a new frame is not in the list";
}

// Bounds are addressed by number: 1 is left, 2 top, 3 width and 4 height, and an unknown number
// such as 7 reads as 0. Setting the width to 3 again keeps the sevens, while 4 gives a zeroed
// buffer of 4 x 2 = 8. With left at 2, the rectangle's right edge is 2 + 4 = 6.
TEST(TGIFSubImage, ResizingGivesAFreshBufferAndTheSameSizeKeepsPixels) {
  Fixture f;
  TGIFSubImage& frame = f.NewFrame();
  frame.SetBound(3, 3);
  frame.SetBound(4, 2);
  ASSERT_EQ(frame.PixelsSize(), 6);
  std::fill_n(frame.Pixels(), 6, uint8_t{7});
  frame.SetBound(3, 3);
  EXPECT_THAT(PixelsOf(frame), ElementsAre(7, 7, 7, 7, 7, 7));
  frame.SetBound(3, 4);
  EXPECT_THAT(PixelsOf(frame), ElementsAre(0, 0, 0, 0, 0, 0, 0, 0));
  frame.SetBound(1, 2);
  EXPECT_EQ(frame.PixelsSize(), 8) << "moving keeps the pixels";
  EXPECT_EQ(frame.GetBound(1), 2);
  EXPECT_EQ(frame.GetBound(3), 4);
  EXPECT_EQ(frame.GetBound(7), 0);
  EXPECT_EQ(frame.BoundsRect(), (TRect{2, 0, 6, 2}));
}

TEST(TGIFSubImage, PlacingGrowsTheScreenWithWarningsUnlessItWasEmpty) {
  {
    Fixture f;
    // The screen starts at 0 x 0, so it takes the frame's far edges, 10 + 20 = 30 and 0 + 5 = 5,
    // without a warning.
    f.NewFrame().PlaceAndSize(10, 0, 20, 5);
    EXPECT_EQ(f.document.Width(), 30);
    EXPECT_EQ(f.document.Height(), 5);
    EXPECT_THAT(f.warnings, IsEmpty());
  }
  {
    Fixture f;
    f.document.SetWidth(25);
    f.document.SetHeight(5);
    // The right edge at 30 passes the width of 25, but the bottom edge at 5 just fits, so only the
    // width is reported before the general message.
    f.NewFrame().PlaceAndSize(10, 0, 20, 5);
    EXPECT_EQ(f.document.Width(), 30);
    EXPECT_THAT(f.warnings,
                ElementsAre("Image width too small for contained frames", "Image exceeds Logical Screen size"));
  }
  {
    Fixture f;
    f.document.SetWidth(1);
    f.document.SetHeight(1);
    f.NewFrame().PlaceAndSize(0, 0, 2, 2);
    EXPECT_THAT(f.warnings,
                ElementsAre("Image width too small for contained frames", "Image height too small for contained frames",
                            "Image exceeds Logical Screen size"));
  }
}

TEST(TGIFSubImage, AFrameReachingPastTheLargestScreenIsRefused) {
  Fixture f;
  TGIFSubImage& frame = f.NewFrame();
  // The right edge would be 65000 + 1000 = 66000, more than the 65535 a 16-bit screen width can
  // hold. The text that is a warning when the screen can grow is thrown here.
  EXPECT_THAT([&] { frame.PlaceAndSize(65000, 0, 1000, 1); },
              ThrowsMessage<GIFException>(StrEq("Image width too small for contained frames")));
}

TEST(TGIFSubImage, PixelAccessChecksCoordinates) {
  Fixture f;
  TGIFSubImage& frame = f.NewFrame();
  EXPECT_THAT([&] { frame.RequirePixels(); }, ThrowsMessage<GIFException>(StrEq("Image is empty")));
  frame.PlaceAndSize(0, 0, 3, 2);
  // Row 1, column 2 of a frame 3 wide is byte 1 * 3 + 2 = 5 of the buffer, which the two checks
  // below read back by different routes.
  frame.RowAt(1)[2] = 9;
  EXPECT_EQ(frame.PixelAt(2, 1), 9);
  EXPECT_EQ(frame.Pixels()[5], 9);
  for (auto access : std::vector<std::function<void()>>{[&] { frame.RowAt(2); }, [&] { frame.RowAt(-1); },
                                                        [&] { frame.PixelAt(3, 0); }, [&] { frame.PixelAt(-1, 0); },
                                                        [&] { frame.PixelAt(0, 2); }}) {
    EXPECT_THAT(access, ThrowsMessage<GIFException>(StrEq("Invalid pixel coordinates")));
  }
  frame.ReleasePixels();
  EXPECT_TRUE(frame.IsEmpty());
  // Releasing the pixels leaves the 3 x 2 size in place, so asking for a row can bring back a
  // buffer of 6.
  frame.RowAt(0);
  EXPECT_EQ(frame.PixelsSize(), 6) << "row access allocates";
}

TEST(TGIFSubImage, HugeFramesAreRefusedBeforeAllocating) {
  Fixture f;
  // 65535 x 65535 is 4294836225 pixels. The size alone has to cause the refusal, as the data
  // behind the descriptor is just a code size byte and a terminator.
  TMemoryStream stream(Concat({Descriptor(0, 0, 65535, 65535, 0), {0x08, 0x00}}));
  TGIFSubImage frame(f.document);
  EXPECT_THAT([&] { frame.LoadFromStream(stream); },
              ThrowsMessage<GIFException>(StrEq("Image too large to hold (65535 x 65535 pixels)")));
  EXPECT_EQ(frame.PixelsSize(), 0);
}

// Four frames of the largest size fill what a document may hold; a frame
// that needs one pixel more is refused before anything is allocated.
TEST(TGIFSubImage, FramesOfADocumentAreBoundedTogether) {
  Fixture f;
  // Each frame holds 2^28 pixels, so the four together reach 2^30 exactly.
  for (int i = 0; i < 4; ++i) f.NewFrame().PlaceAndSize(0, 0, 16384, 16384);
  TGIFSubImage& extra = f.NewFrame();
  EXPECT_THAT([&] { extra.PlaceAndSize(0, 0, 1, 1); },
              ThrowsMessage<GIFException>(StrEq("Image too large to hold (1 x 1 pixels)")));
  EXPECT_EQ(extra.PixelsSize(), 0);
  // Giving back 2^28 pixels makes room. The refused frame kept its 1 x 1 size, so AllocatePixels
  // succeeds now without placing it again.
  f.document.Frames().ItemAt(0).ReleasePixels();
  extra.AllocatePixels();
  EXPECT_EQ(extra.PixelsSize(), 1);
}

// The count behind that bound follows every frame that comes into the list,
// leaves it or changes its buffer there, and only those.
TEST(TGIFSubImage, TheDocumentCountsThePixelsOfItsListedFrames) {
  Fixture f;
  TGIFImageList& frames = f.document.Frames();
  TGIFSubImage& first = f.NewFrame();
  first.PlaceAndSize(0, 0, 4, 5);
  EXPECT_EQ(frames.HeldPixels(), 20);
  auto loose = std::make_unique<TGIFSubImage>(f.document);
  loose->PlaceAndSize(0, 0, 3, 3);
  EXPECT_EQ(frames.HeldPixels(), 20);
  frames.Append(std::move(loose));
  EXPECT_EQ(frames.HeldPixels(), 29);
  // Narrowing the 4 x 5 frame to 2 x 5 leaves 10 pixels, and with the 9 of the appended frame the
  // total is 19.
  first.SetBound(3, 2);
  EXPECT_EQ(frames.HeldPixels(), 19);
  std::unique_ptr<TGIFSubImage> detached = frames.Detach(first);
  EXPECT_EQ(frames.HeldPixels(), 9);
  detached->PlaceAndSize(0, 0, 100, 100);
  EXPECT_EQ(frames.HeldPixels(), 9);
  // The listed frame's 9 pixels are replaced by its copy of 100 x 100. The detached source still
  // adds nothing until it is appended again below.
  frames.ItemAt(0).Assign(detached.get());
  EXPECT_EQ(frames.HeldPixels(), 10000);
  frames.ItemAt(0).ClearFrame();
  EXPECT_EQ(frames.HeldPixels(), 0);
  frames.Append(std::move(detached));
  EXPECT_EQ(frames.HeldPixels(), 10000);
  frames.DeleteAt(1);
  EXPECT_EQ(frames.HeldPixels(), 0);
  f.NewFrame().PlaceAndSize(0, 0, 2, 2);
  // The reference to the list is used again after the reset, so the reset has to empty that same
  // list object and bring its count to zero with it.
  f.document.ResetDocument();
  EXPECT_EQ(frames.HeldPixels(), 0);
}

// Addresses are compared, since the frame must hand out the table itself and not a copy. With no
// colors anywhere the empty local table is the answer; a global color then wins, until the local
// table gets an entry of its own.
TEST(TGIFSubImage, EffectiveColorMapPrefersALocalTable) {
  Fixture f;
  TGIFSubImage& frame = f.NewFrame();
  EXPECT_EQ(&frame.EffectiveColorMap(), &frame.LocalColors());
  f.document.Header().GlobalTable().AppendColor(RGB(1, 1, 1));
  EXPECT_EQ(&frame.EffectiveColorMap(), &f.document.Header().GlobalTable());
  frame.LocalColors().AppendColor(RGB(2, 2, 2));
  EXPECT_EQ(&frame.EffectiveColorMap(), &frame.LocalColors());
}

TEST(TGIFSubImage, FramePaletteIsCachedUntilTheLocalColorsChange) {
  Fixture f;
  TGIFSubImage& frame = f.NewFrame();
  frame.LocalColors().AppendColor(RGB(1, 2, 3));
  HPALETTE first = frame.FramePalette();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(frame.FramePalette(), first);
  // Changing the local table destroys the cached palette, so a handle kept from an earlier call is
  // dead from here on and has to be fetched again.
  frame.LocalColors().AppendColor(RGB(4, 5, 6));
  EXPECT_FALSE(IsLivePalette(first));
  EXPECT_EQ(GetPaletteEntryCount(frame.FramePalette()), 2u);
}

TEST(TGIFSubImage, FramePaletteWithoutAnyColorsFails) {
  Fixture f;
  TGIFSubImage& frame = f.NewFrame();
  EXPECT_THAT([&] { frame.FramePalette(); },
              ThrowsMessage<GIFException>(StrEq("No global or local color table defined")));
  f.document.Header().GlobalTable().AppendColor(RGB(1, 1, 1));
  EXPECT_EQ(frame.FramePalette(), f.document.GetPalette()) << "the document's, not cached in the frame";
}

TEST(TGIFSubImage, PrepareDescriptorRebuildsTheFlags) {
  Fixture f;
  TGIFSubImage& frame = f.NewFrame();
  frame.PlaceAndSize(0, 0, 2, 1);
  frame.SetInterlaced(true);
  frame.PrepareDescriptor();
  EXPECT_EQ(frame.Descriptor().Flags, 0x40) << "no local table: the interlace bit stays";
  for (int i = 0; i < 5; ++i) frame.LocalColors().AppendColor(RGB(static_cast<uint8_t>(i), 0, 0));
  frame.PrepareDescriptor();
  // 0x80 marks the local table, and size field 2 stands for 2^(2+1) = 8 entries, the smallest
  // table that holds 5 colors. The 0x40 set earlier does not survive the rebuild once a local
  // table exists.
  EXPECT_EQ(frame.Descriptor().Flags, 0x82) << "5 colors: size field 2, not interlaced";
  EXPECT_FALSE(frame.IsInterlaced());
}

// The version follows the current state and is not remembered: sorting raises it to 89a, appending
// a color ends the sorted state and lowers it again, and a graphic control extension raises it
// whatever the table is like.
TEST(TGIFSubImage, SortedTableOrAnExtensionNeeds89a) {
  Fixture f;
  TGIFSubImage& frame = f.NewFrame();
  frame.PlaceAndSize(0, 0, 2, 1);
  frame.Pixels()[1] = 1;
  frame.LocalColors().AppendColor(RGB(1, 1, 1));
  frame.LocalColors().AppendColor(RGB(2, 2, 2));
  EXPECT_EQ(frame.RequiredVersion(), fr87a);
  frame.LocalColors().SortByUsage();
  EXPECT_EQ(frame.RequiredVersion(), fr89a);
  frame.LocalColors().AppendColor(RGB(3, 3, 3));
  EXPECT_EQ(frame.RequiredVersion(), fr87a);
  frame.ExtensionList().Append(std::make_unique<TGIFGraphicControlExtension>(frame));
  EXPECT_EQ(frame.RequiredVersion(), fr89a);
}

TEST(TGIFSubImage, ZeroSizeDescriptorTakesTheScreenSize) {
  Fixture f;
  f.document.SetWidth(40);
  f.document.SetHeight(30);
  // One zero is enough for both dimensions to come from the screen, so the height of 7 is dropped
  // and 40 x 30 = 1200 pixels are held. Sending only three of them gives no warning of its own.
  TMemoryStream stream(Concat({Descriptor(0, 0, 0, 7, 0), PlainImageData(2, {1, 2, 3})}));
  TGIFSubImage frame(f.document);
  frame.LoadFromStream(stream);
  EXPECT_EQ(frame.Width(), 40);
  EXPECT_EQ(frame.Height(), 30);
  EXPECT_EQ(frame.PixelsSize(), 1200);
  EXPECT_THAT(f.warnings, ElementsAre("Image exceeds Logical Screen size"));
  EXPECT_EQ(f.document.Width(), 40);
}

// The ending byte at offset 5 is left unread, so whoever reads the stream next still finds it. The
// comment before it stays with the frame although no image follows.
TEST(TGIFSubImage, TrailerOrZeroAfterTheExtensionsMeansNoImage) {
  for (uint8_t end : {0x3B, 0x00}) {
    Fixture f;
    TMemoryStream stream({0x21, 0xFE, 0x01, 'x', 0x00, end});
    TGIFSubImage frame(f.document);
    frame.LoadFromStream(stream);
    EXPECT_EQ(frame.ExtensionList().ItemCount(), 1);
    EXPECT_TRUE(frame.IsEmpty());
    EXPECT_EQ(stream.Position(), 5);
  }
}

TEST(TGIFSubImage, LoadsTheLocalTableAndThePixels) {
  Fixture f;
  // Flags 0x81 announce a local table with size field 1, hence 2^(1+1) = 4 colors. The closing
  // 0x3B belongs to the document, so loading must stop one byte before the end.
  TMemoryStream stream(
      Concat({Descriptor(1, 2, 3, 2, 0x81), TestColorTable(4), PlainImageData(2, {0, 1, 2, 3, 2, 1}), {0x3B}}));
  TGIFSubImage frame(f.document);
  frame.LoadFromStream(stream);
  EXPECT_EQ(frame.Left(), 1);
  EXPECT_EQ(frame.Top(), 2);
  EXPECT_EQ(frame.LocalColors().EntryCount(), 4);
  EXPECT_THAT(PixelsOf(frame), ElementsAre(0, 1, 2, 3, 2, 1));
  EXPECT_EQ(stream.Position(), stream.Size() - 1);
  EXPECT_THAT(f.warnings, IsEmpty());
}

TEST(TGIFSubImage, ShortDataLeavesTheTransparentIndex) {
  Fixture f;
  std::vector<uint8_t> data = PlainImageData(2, {1, 1});
  data.pop_back();  // no terminator: the data just ends
  // The graphic control extension sets the transparency flag (0x01) and names index 3. Only two of
  // the four pixels are sent, so the last two keep the 3 they were filled with before decoding.
  TMemoryStream stream(Concat({{0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x03, 0x00}, Descriptor(0, 0, 4, 1, 0), data}));
  f.document.Header().GlobalTable().ImportQuads(std::vector<RGBQUAD>(4).data(), 4);
  TGIFSubImage frame(f.document);
  frame.LoadFromStream(stream);
  EXPECT_THAT(PixelsOf(frame), ElementsAre(1, 1, 3, 3));
}

// The passes start at rows 0, 4, 2 and 1. At height 3 the second pass has no row, so the file's
// second row lands in row 2 and its third in row 1.
TEST(TGIFSubImage, InterlacedDataLandsInNaturalRowOrder) {
  Fixture f;
  // Rows in file order 0, 2, 1 for a height of 3.
  TMemoryStream stream(Concat({Descriptor(0, 0, 2, 3, 0x40), PlainImageData(2, {0, 0, 2, 2, 1, 1})}));
  TGIFSubImage frame(f.document);
  frame.LoadFromStream(stream);
  EXPECT_TRUE(frame.IsInterlaced());
  EXPECT_THAT(PixelsOf(frame), ElementsAre(0, 0, 1, 1, 2, 2));
}

TEST(TGIFSubImage, WritesDescriptorTableAndImageData) {
  Fixture f;
  TGIFSubImage& frame = f.NewFrame();
  frame.PlaceAndSize(0, 0, 4, 1);
  std::fill_n(frame.Pixels(), 4, uint8_t{1});
  frame.LocalColors().AppendColor(RGB(9, 8, 7));
  frame.LocalColors().AppendColor(RGB(6, 5, 4));
  TMemoryStream out;
  frame.SaveToStream(out);
  // Flags 0x80 carry size field 0, a table of two colors. In the image data, minimum code size 2
  // is followed by two bytes, 0x8C 0x53, holding the codes 4 (clear), 1, 6, 1 in 3 bits each and 5
  // (end) in 4 bits.
  EXPECT_THAT(out.Bytes(), ElementsAre(0x2C, 0, 0, 0, 0, 4, 0, 1, 0, 0x80,  // descriptor
                                       9, 8, 7, 6, 5, 4,                    // local table
                                       0x02, 0x02, 0x8C, 0x53, 0x00));      // image data
}

TEST(TGIFSubImage, EncodingChecksPixelsAgainstTheTables) {
  Fixture f;
  TGIFSubImage& frame = f.NewFrame();
  frame.PlaceAndSize(0, 0, 2, 1);
  for (int i = 0; i < 5; ++i) frame.LocalColors().AppendColor(RGB(static_cast<uint8_t>(i), 0, 0));
  // The five colors have indexes 0 to 4, so 5 is the first one outside. It is refused although the
  // written table would be rounded up to 8 entries.
  frame.Pixels()[1] = 5;
  TMemoryStream out;
  EXPECT_THAT([&] { frame.SaveToStream(out); }, ThrowsMessage<GIFException>(StrEq("Color not in color table")));
}

TEST(TGIFSubImage, AssignCopiesEverythingFromAnotherFrame) {
  Fixture f;
  TMemoryStream stream(Concat({{0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x01, 0x00, 0x21, 0xFE, 0x01, 'c', 0x00},
                               Descriptor(2, 3, 2, 1, 0x80),
                               TestColorTable(2),
                               PlainImageData(2, {1, 0})}));
  TGIFSubImage source(f.document);
  source.LoadFromStream(stream);
  TGIFImage other;
  TGIFSubImage copy(other);
  copy.Assign(&source);
  EXPECT_EQ(copy.Left(), 2);
  EXPECT_EQ(copy.Top(), 3);
  EXPECT_THAT(PixelsOf(copy), ElementsAre(1, 0));
  EXPECT_EQ(copy.LocalColors().EntryCount(), 2);
  ASSERT_EQ(copy.ExtensionList().ItemCount(), 2);
  // The copied extensions must point at their new frame, here one of another document; a pointer
  // back to the source would dangle once the source is gone.
  EXPECT_EQ(&copy.ExtensionList().ItemAt(0).OwnerFrame(), &copy);
  EXPECT_TRUE(copy.HasTransparency());
  EXPECT_EQ(copy.ControlExtension(), &copy.ExtensionList().ItemAt(0));
  copy.Assign(nullptr);
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_EQ(copy.ExtensionList().ItemCount(), 0);
  // A document is a graphic: an empty one leaves the frame cleared.
  copy.Assign(&other);
  EXPECT_TRUE(copy.IsEmpty());
  // Something that is neither a frame nor a picture cannot be taken.
  EXPECT_THROW(copy.Assign(&other.Header()), EConvertError);
}

// Extensions behind the last image are held by a frame that has no image, so copying must not stop
// early when the source is empty.
TEST(TGIFSubImage, AssignKeepsTheExtensionsOfAFrameWithoutImage) {
  Fixture f;
  TGIFSubImage source(f.document);
  auto comment = std::make_unique<TGIFCommentExtension>(source);
  comment->Lines = {"after the last image"};
  source.ExtensionList().Append(std::move(comment));
  TGIFSubImage copy(f.document);
  copy.Assign(&source);
  ASSERT_EQ(copy.ExtensionList().ItemCount(), 1);
  EXPECT_THAT(dynamic_cast<TGIFCommentExtension&>(copy.ExtensionList().ItemAt(0)).Lines,
              ElementsAre("after the last image"));
}

}  // namespace

// Frames whose data a reader of the document takes, without pixels, count
// toward the document's bound as if they held them.
TEST(TGIFSubImage, FramesReadWithoutPixelsCountTowardTheBound) {
  // Three large frames come to 3 * 2^28 and leave room for the 1 x 1 frame; four reach 2^30
  // exactly, so that same single pixel is refused.
  for (const int large : {3, 4}) {
    SCOPED_TRACE(large);
    testing_support::GifBuilder gif;
    gif.Header(16384, 16384, TestColorTable(4));
    for (int i = 0; i < large; ++i) gif.Descriptor(0, 0, 16384, 16384, 0).Raw({0x02, 0x00});
    gif.Image(0, 0, 1, 1, {1}).Trailer();
    TGIFImage document;
    // The reader has to move the stream past the image data itself, because returning true tells
    // the document that the data has been taken.
    document.ImageDataReader = [](TGIFSubImage& frame, TStream& stream) {
      SkipImageData(stream, frame.Width(), frame.Height(), {});
      return true;
    };
    TBytesStream stream(gif.Bytes().data(), static_cast<int64_t>(gif.Size()));
    if (large == 4) {
      EXPECT_THAT([&] { document.LoadFromStream(stream); },
                  ThrowsMessage<GIFException>(StrEq("Image too large to hold (1 x 1 pixels)")));
      continue;
    }
    document.LoadFromStream(stream);
    ASSERT_EQ(document.Frames().ItemCount(), 4);
    EXPECT_EQ(document.Frames().HeldPixels(), 3 * (int64_t{1} << 28) + 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(document.Frames().ItemAt(i).PixelsSize(), 0);
    document.Frames().ItemAt(3).AllocatePixels();
    // Allocating the last frame's buffer replaces the one pixel already counted for it; counting
    // it again would give a total one higher.
    EXPECT_EQ(document.Frames().HeldPixels(), 3 * (int64_t{1} << 28) + 1);
    document.Frames().DeleteAll();
    EXPECT_EQ(document.Frames().HeldPixels(), 0);
  }
}
