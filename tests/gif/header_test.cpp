/*
 * Checks how the fixed start and end of a GIF stream are read and written: signature, screen
 * descriptor with its flag byte, global color table and closing byte. Header and trailer are
 * called directly but belong to a document, because the flags and the version depend on the frames
 * it holds and warnings go to its handler. Most streams are spelled out as bytes, so offsets and
 * flag values can be followed by hand.
 */
#include "gif/header.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gif/gif_image.h"
#include "platform/stream.h"
#include "support/gif_builder.h"

namespace {

using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using testing_support::GifBuilder;
using testing_support::TestColorTable;

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(TGIFHeader, ReadsTheDescriptorAndTheGlobalTable) {
  TGIFImage document;
  // "GIF89a", 300 x 2, flags 0x91 (table of 4), background 3, aspect 49.
  TMemoryStream stream(
      Concat({'G', 'I', 'F', '8', '9', 'a', 0x2C, 0x01, 0x02, 0x00, 0x91, 0x03, 0x31}, TestColorTable(4)));
  TGIFHeader& header = document.Header();
  header.LoadFromStream(stream);
  // Sizes are stored low byte first: 0x2C, 0x01 is 0x012C = 300.
  EXPECT_EQ(header.LogicalWidth, 300);
  EXPECT_EQ(header.LogicalHeight, 2);
  EXPECT_EQ(header.DescriptorFlags, 0x91);
  EXPECT_EQ(header.BackgroundIndex, 3);
  EXPECT_EQ(header.PixelAspect, 0x31);
  EXPECT_EQ(header.LoadedVersion(), "89a");
  EXPECT_EQ(header.GlobalTable().EntryCount(), 4);
  EXPECT_EQ(header.GlobalTable().EntryColor(3), RGB(3, 252, 1));
  // Signature and descriptor take 6 + 7 = 13 bytes and four colors 12, so the reader stops right
  // behind the table.
  EXPECT_EQ(stream.Position(), 13 + 12);
}

TEST(TGIFHeader, TableSizeFieldGivesTwoTo256Entries) {
  // The two ends of the 3-bit size field: 2 << 0 = 2 and 2 << 7 = 256 entries. Bit 7 (0x80) in the
  // flags says that a table follows.
  for (uint8_t field : {0, 7}) {
    SCOPED_TRACE(static_cast<int>(field));
    const int entries = 2 << field;
    TGIFImage document;
    TMemoryStream stream(Concat({'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, static_cast<uint8_t>(0x80 | field), 0, 0},
                                TestColorTable(entries)));
    document.Header().LoadFromStream(stream);
    EXPECT_EQ(document.Header().GlobalTable().EntryCount(), entries);
  }
}

struct SignatureCase {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* failure;  // null: loads
};

class HeaderSignature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(HeaderSignature, IsFoundOrRefused) {
  const SignatureCase& c = GetParam();
  TGIFImage document;
  TMemoryStream stream(c.bytes);
  if (c.failure) {
    EXPECT_THAT([&] { document.Header().LoadFromStream(stream); }, ThrowsMessage<GIFException>(StrEq(c.failure)));
  } else {
    document.Header().LoadFromStream(stream);
    // Width 5 is the first value of the shared descriptor, so it comes out right only if reading
    // went on directly behind the signature.
    EXPECT_EQ(document.Header().LogicalWidth, 5);
  }
}

// Width 5, height 1 and flags 0, so no color table has to follow.
const std::vector<uint8_t> kDescriptor = {5, 0, 1, 0, 0, 0, 0};

// A signature is found four bytes in but not two bytes in, so not every offset is tried. Letter
// case and the three version bytes do not matter. Without a signature the length decides the
// message: nine bytes end as premature data, seventeen as an invalid signature. ShortTable
// announces two colors, 6 bytes, and has 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderSignature,
    ::testing::Values(
        SignatureCase{"AtTheStart", Concat({'G', 'I', 'F', '8', '9', 'a'}, kDescriptor), nullptr},
        SignatureCase{"LowerCase", Concat({'g', 'i', 'f', '8', '9', 'a'}, kDescriptor), nullptr},
        SignatureCase{"AnyVersion", Concat({'G', 'I', 'F', 0xFF, 0, '?'}, kDescriptor), nullptr},
        SignatureCase{"FourBytesIn", Concat({1, 2, 3, 4, 'G', 'I', 'F', '8', '9', 'a'}, kDescriptor), nullptr},
        SignatureCase{"TwoBytesIn", Concat({1, 2, 'G', 'I', 'F', '8', '9', 'a'}, kDescriptor), "Invalid GIF signature"},
        SignatureCase{"NotAGif", Concat({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, kDescriptor), "Invalid GIF signature"},
        SignatureCase{"FiveBytes", {'G', 'I', 'F', '8', '9'}, "Premature end of data"},
        SignatureCase{"NineBytesNoSignature", {'X', 'I', 'F', '8', '9', 'a', 0, 0, 0}, "Premature end of data"},
        SignatureCase{"NoDescriptor", {'G', 'I', 'F', '8', '9', 'a', 5, 0, 1}, "Premature end of data"},
        SignatureCase{"ShortTable",
                      {'G', 'I', 'F', '8', '9', 'a', 5, 0, 1, 0, 0x80, 0, 0, 1, 2, 3, 4, 5},
                      "Premature end of data"}),
    [](const auto& info) { return std::string(info.param.name); });

// A filled global table is not enough to save: without a frame the call throws before it writes
// the signature.
TEST(TGIFHeader, SavingWithoutFramesWritesNothing) {
  TGIFImage document;
  document.Header().GlobalTable().AppendColor(RGB(1, 2, 3));
  TMemoryStream stream;
  EXPECT_THAT([&] { document.Header().SaveToStream(stream); },
              ThrowsMessage<GIFException>(StrEq("Unsupported GIF version")));
  EXPECT_EQ(stream.Size(), 0);
}

TEST(TGIFHeader, DescriptorFlagsFollowTheTables) {
  TGIFImage document;
  TGIFHeader& header = document.Header();
  // Nothing anywhere: resolution -1 and size -1 both end up as all ones.
  header.RecomputeDescriptorFlags();
  // 0x77 is 0111 0111 in binary: no global table in bit 7, resolution 7 in bits 4 to 6, not sorted
  // in bit 3, size 7 in bits 0 to 2.
  EXPECT_EQ(header.DescriptorFlags, 0x77);

  auto frame = std::make_unique<TGIFSubImage>(document);
  for (int i = 0; i < 256; ++i) frame->LocalColors().AppendColor(RGB(static_cast<uint8_t>(i), 0, 0));
  // The reference stays valid after the move, because ownership passes to the document while the
  // frame itself stays at its address.
  TGIFSubImage& added = *frame;
  document.AddFrame(std::move(frame));
  header.RecomputeDescriptorFlags();
  EXPECT_EQ(header.DescriptorFlags, 0x77) << "no global table: size from the largest local table";

  for (int i = 0; i < 4; ++i) header.GlobalTable().AppendColor(RGB(0, static_cast<uint8_t>(i), 0));
  header.RecomputeDescriptorFlags();
  // The size field now follows the global table, 4 = 2 << 1, while the resolution stays at 7
  // because of the 256 local colors.
  EXPECT_EQ(header.DescriptorFlags, 0x80 | 0x70 | 0x01);

  added.LocalColors().ResetTable();
  added.SetBound(3, 4);
  added.SetBound(4, 1);
  // All four pixels use color 3, so the sort by usage keeps that one entry. With the local table
  // gone too, resolution and size fall to 0, and 0x08 marks the table as sorted.
  std::fill_n(added.Pixels(), 4, uint8_t{3});
  ASSERT_TRUE(header.GlobalTable().SortByUsage());
  header.RecomputeDescriptorFlags();
  EXPECT_EQ(header.DescriptorFlags, 0x80 | 0x08 | 0x00 | 0x00) << "one color left after the sort";
}

TEST(TGIFHeader, WritesSignatureDescriptorAndTable) {
  TGIFImage document;
  const std::vector<uint8_t> bytes =
      GifBuilder().Header(3, 1, TestColorTable(2), 1, 7, "89a").Image(0, 0, 3, 1, {0, 1, 0}).Trailer().Bytes();
  TMemoryStream in(bytes);
  document.LoadFromStream(in);
  TMemoryStream out;
  document.Header().SaveToStream(out);
  // The version becomes 87a although 89a was loaded, since no frame has an extension. Flags 0x80
  // stand for an unsorted table of two colors, followed by background 1, aspect 7 and the 6 table
  // bytes.
  EXPECT_THAT(out.Bytes(), ElementsAre('G', 'I', 'F', '8', '7', 'a', 3, 0, 1, 0, 0x80, 1, 7, 0, 255, 0, 1, 254, 0));
}

TEST(TGIFTrailer, WarnsOnlyAboutAWrongByte) {
  const struct {
    std::vector<uint8_t> bytes;
    size_t warnings;
  } cases[] = {{{0x3B}, 0}, {{}, 0}, {{0x00}, 1}, {{0x2C}, 1}};
  for (const auto& c : cases) {
    TGIFImage document;
    std::vector<std::string> warnings;
    document.WarningHandler = [&](TObject& sender, int, const std::string& message) {
      EXPECT_STREQ(sender.ClassName(), "TGIFTrailer");
      warnings.push_back(message);
    };
    TGIFTrailer trailer(document);
    TMemoryStream stream(c.bytes);
    trailer.LoadFromStream(stream);
    ASSERT_EQ(warnings.size(), c.warnings);
    if (!warnings.empty()) {
      EXPECT_EQ(warnings[0], "Invalid Image trailer");
    }
  }
  TGIFImage document;
  TMemoryStream out;
  TGIFTrailer(document).SaveToStream(out);
  EXPECT_THAT(out.Bytes(), ElementsAre(0x3B));
}

}  // namespace
