/*
 * Feeds hand-built GIF extension bytes through a frame's extension list and checks the parsed
 * objects, the warnings and the bytes written back. Fixture holds the shared state: Load parses a
 * run into the frame's list, At hands out an item to cast and inspect, and Saved serialises the
 * list again. Some damage is reported as a warning and what was read stays, while other damage
 * throws GIFException. Graphic control extensions also register with their frame, so tests on them
 * look at the frame as well as at the list. The last tests cover the TGIFStrings container,
 * copying to another frame, and the registries that map labels and identifiers to kinds.
 */
#include "gif/extensions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gif/gif_image.h"
#include "platform/stream.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Joins the parts in order and adds nothing between them, so callers spell out length bytes and
// terminators themselves.
std::vector<uint8_t> Bytes(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Gives the characters alone, without a length byte or a closing zero. The byte before each call
// must match: "hello" follows 0x05.
std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// A frame and the warnings its document reports.
struct Fixture {
  // Must be declared before frame, which is constructed from it and, by reverse destruction order,
  // goes away first.
  TGIFImage document;
  TGIFSubImage frame{document};
  std::vector<std::string> warnings;
  Fixture() {
    // The handler captures this, so a Fixture has to stay where it was built; a copied one would
    // report into the original's warnings.
    document.WarningHandler = [this](TObject&, int, const std::string& message) { warnings.push_back(message); };
  }
  // Reads the run of extensions; the stream is left where the run ended.
  void Load(TMemoryStream& stream) { frame.ExtensionList().LoadFromStream(stream, frame); }
  // Writes into a fresh stream on each call, so a test can change an extension and compare the
  // output again.
  std::vector<uint8_t> Saved() {
    TMemoryStream out;
    frame.ExtensionList().SaveToStream(out);
    return out.Bytes();
  }
  // Tests cast the result to a reference type, and such a dynamic_cast throws std::bad_cast on a
  // mismatch. The cast therefore checks the kind as well.
  TGIFExtension& At(int index) { return frame.ExtensionList().ItemAt(index); }
};

// The last part reads as a sub-block of 3 bytes: number 1, then the loop count 0 as two bytes,
// then the zero that ends the extension.
const std::vector<uint8_t> kNetscape = Bytes({{0x21, 0xFF, 0x0B}, Text("NETSCAPE2.0"), {0x03, 0x01, 0x00, 0x00, 0x00}});

TEST(TGIFExtensionList, KeepsAndWritesBackEveryKindInFileOrder) {
  Fixture f;
  // The packed byte 0x05 is 00000101 in binary: bit 0 turns transparency on and bits 2-4 hold
  // disposal 1. The delay 0x0A 0x00 is low byte first, giving 10. The comment's sub-blocks of 5
  // and 3 bytes become two lines, and the text extension has a 12-byte header before its "hi"
  // sub-block.
  const std::vector<uint8_t> bytes = Bytes({
      {0x21, 0xF9, 0x04, 0x05, 0x0A, 0x00, 0x02, 0x00},  // control: transparent, delay 10, index 2
      {0x21, 0xFE, 0x05},
      Text("hello"),
      {0x03},
      Text("abc"),
      {0x00},
      kNetscape,
      {0x21, 0x01, 0x0C, 1, 0, 2, 0, 30, 0, 8, 0, 6, 8, 1, 0, 0x02},
      Text("hi"),
      {0x00},
  });
  // The extra 0x2C gives the run something to stop at. It is not part of bytes, so the position
  // check proves that it was left unread.
  TMemoryStream stream(Bytes({bytes, {0x2C}}));
  f.Load(stream);
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(bytes.size())) << "left on the image separator";
  ASSERT_EQ(f.frame.ExtensionList().ItemCount(), 4);
  EXPECT_STREQ(f.At(0).ClassName(), "TGIFGraphicControlExtension");
  EXPECT_STREQ(f.At(1).ClassName(), "TGIFCommentExtension");
  EXPECT_STREQ(f.At(2).ClassName(), "TGIFAppExtNSLoop");
  EXPECT_STREQ(f.At(3).ClassName(), "TGIFTextExtension");
  const auto& control = dynamic_cast<TGIFGraphicControlExtension&>(f.At(0));
  EXPECT_TRUE(control.UsesTransparency());
  EXPECT_EQ(control.TransparentEntry(), 2);
  EXPECT_EQ(control.DelayHundredths(), 10);
  EXPECT_EQ(control.DisposalCode(), 1);
  EXPECT_TRUE(f.frame.HasTransparency());
  // Compares addresses: the frame refers to the very object in its list, not to a copy.
  EXPECT_EQ(f.frame.ControlExtension(), &control);
  EXPECT_THAT(dynamic_cast<TGIFCommentExtension&>(f.At(1)).Lines, ElementsAre("hello", "abc"));
  EXPECT_THAT(dynamic_cast<TGIFTextExtension&>(f.At(3)).Lines, ElementsAre("hi"));
  EXPECT_EQ(f.Saved(), bytes);
}

TEST(TGIFAppExtNSLoop, ReadsAndWritesTheLoopSubBlock) {
  Fixture f;
  // The count is stored low byte first: 0x05 + 0x01 * 256 = 261.
  TMemoryStream stream(Bytes({{0x21, 0xFF, 0x0B}, Text("NETSCAPE2.0"), {0x03, 0x01, 0x05, 0x01, 0x00}}));
  f.Load(stream);
  auto& loop = dynamic_cast<TGIFAppExtNSLoop&>(f.At(0));
  EXPECT_EQ(loop.LoopCount, 261);
  // A count of 0 is still written as a sub-block. The buffer size, absent from the input, adds
  // none to the output.
  loop.LoopCount = 0;
  EXPECT_EQ(f.Saved(), kNetscape);
  // A nonzero buffer size adds a second sub-block after the loop count: length 5, number 2, then
  // the four bytes of 0x01020304 with the lowest first.
  loop.StreamBufferSize = 0x01020304;
  EXPECT_EQ(f.Saved(), Bytes({{0x21, 0xFF, 0x0B}, Text("NETSCAPE2.0"), {3, 1, 0, 0, 5, 2, 4, 3, 2, 1, 0}}));
}

TEST(TGIFAppExtNSLoop, ReadsTheBufferSizeAndSkipsOtherSubBlocks) {
  Fixture f;
  // The sub-blocks come in the opposite order to the one used for writing, which must not matter.
  // Each is consumed by its declared length, so the surplus 0xEE is passed over and the next
  // length byte is still found.
  TMemoryStream stream(Bytes({{0x21, 0xFF, 0x0B},
                              Text("NETSCAPE2.0"),
                              {0x05, 0x02, 0x10, 0x00, 0x00, 0x00},  // buffer size 16
                              {0x04, 0x0B, 0x07, 0x00, 0x09},        // number 3 (bits 0-2 of 0x0B), skipped
                              {0x04, 0x09, 0x02, 0x00, 0xEE},        // number 1 with one byte to spare
                              {0x00}}));
  f.Load(stream);
  auto& loop = dynamic_cast<TGIFAppExtNSLoop&>(f.At(0));
  EXPECT_EQ(loop.StreamBufferSize, 16u);
  EXPECT_EQ(loop.LoopCount, 2);
  // The end is reached only if the closing zero was consumed too.
  EXPECT_EQ(stream.Position(), stream.Size());
}

TEST(TGIFAppExtNSLoop, AnimExtsKeepsItsIdentifier) {
  Fixture f;
  // This identifier leads to the same class as NETSCAPE2.0, so the object has to remember which
  // one it was read with; writing a fixed name would change the file.
  const std::vector<uint8_t> bytes = Bytes({{0x21, 0xFF, 0x0B}, Text("ANIMEXTS1.0"), {0x03, 0x01, 0x02, 0x00, 0x00}});
  TMemoryStream stream(bytes);
  f.Load(stream);
  auto& loop = dynamic_cast<TGIFAppExtNSLoop&>(f.At(0));
  EXPECT_EQ(loop.LoopCount, 2);
  EXPECT_EQ(f.Saved(), bytes);
}

TEST(TGIFUnknownAppExtension, KeepsItsSubBlocks) {
  Fixture f;
  // The sub-blocks are AA BB and a single zero byte, followed by the terminator. The expected
  // views need explicit lengths because a plain "\0" literal would read as empty.
  const std::vector<uint8_t> bytes =
      Bytes({{0x21, 0xFF, 0x0B}, Text("UNKNOWN!XXX"), {0x02, 0xAA, 0xBB, 0x01, 0x00, 0x00}});
  TMemoryStream stream(bytes);
  f.Load(stream);
  auto& unknown = dynamic_cast<TGIFUnknownAppExtension&>(f.At(0));
  // Raw blocks keep their zero bytes, unlike text lines.
  EXPECT_THAT(unknown.RawBlocks, ElementsAre(std::string_view("\xAA\xBB", 2), std::string_view("\0", 1)));
  EXPECT_EQ(f.Saved(), bytes);
}

TEST(TGIFUnknownAppExtension, TenByteIdentifierIsWrittenAsEleven) {
  Fixture f;
  TMemoryStream stream(Bytes({{0x21, 0xFF, 0x0A}, Text("ABCDEFGHIJ"), {0x01, 0x07, 0x00}}));
  f.Load(stream);
  EXPECT_STREQ(f.At(0).ClassName(), "TGIFUnknownAppExtension");
  // The first 0x00 pads the identifier to eleven bytes and is no terminator. The sub-block 0x01
  // 0x07 and the real terminator come after it.
  EXPECT_EQ(f.Saved(), Bytes({{0x21, 0xFF, 0x0B}, Text("ABCDEFGHIJ"), {0x00, 0x01, 0x07, 0x00}}));
}

TEST(TGIFApplicationExtension, RefinementLooksAtTheFirstSubBlockToo) {
  // A first sub-block of 11 bytes reads as another identifier: a registered
  // one changes the kind again.
  Fixture f;
  TMemoryStream stream(Bytes({{0x21, 0xFF, 0x0B}, Text("UNKNOWN!XXX"), {0x0B}, Text("NETSCAPE2.0"), {0x00}}));
  // Skips the introducer, since IdentifyKind starts at the label byte.
  stream.SetPosition(1);
  const TGIFExtensionKind* kind = TGIFExtension::IdentifyKind(stream);
  EXPECT_EQ(kind, &TGIFAppExtNSLoop::Kind);
  // Identification only peeks: the position is back on the label, so the chosen class can read the
  // extension from there.
  EXPECT_EQ(stream.Position(), 1);
}

TEST(TGIFCommentExtension, SubBlocksBecomeLinesCutAtZero) {
  Fixture f;
  // The first 0x00 lies inside the five-byte sub-block and is data, so it cuts the line to "ab"
  // and drops "cd". The second one ends the extension.
  TMemoryStream stream({0x21, 0xFE, 0x05, 'a', 'b', 0x00, 'c', 'd', 0x00});
  f.Load(stream);
  EXPECT_THAT(dynamic_cast<TGIFCommentExtension&>(f.At(0)).Lines, ElementsAre("ab"));
}

TEST(TGIFCommentExtension, LinesAreCutInto255BytePieces) {
  // An empty line yields no piece, because a sub-block of length 0 would be taken for the
  // terminator. Long lines split at 255, the most a length byte can hold, and a remainder is not
  // merged with the next line: 300 and 1 characters give 255, 45 and 1.
  const struct {
    std::vector<std::string> lines;
    std::vector<size_t> pieces;
  } cases[] = {{{}, {}}, {{""}, {}}, {{std::string(255, 'x')}, {255}}, {{std::string(300, 'y'), "z"}, {255, 45, 1}}};
  for (const auto& c : cases) {
    Fixture f;
    auto comment = std::make_unique<TGIFCommentExtension>(f.frame);
    comment->Lines.assign(c.lines.begin(), c.lines.end());
    f.frame.ExtensionList().Append(std::move(comment));
    const std::vector<uint8_t> saved = f.Saved();
    // Introducer, label and terminator are the least an extension can have; the assertion protects
    // the index reads below.
    ASSERT_GE(saved.size(), 3u);
    EXPECT_EQ(saved[0], 0x21);
    EXPECT_EQ(saved[1], 0xFE);
    std::vector<size_t> pieces;
    size_t at = 2;
    // Hops from one length byte to the next. In the last case the offset goes 2, 258, 304, 306,
    // and the terminator at 306 is the final byte of 307.
    while (saved[at] != 0) {
      pieces.push_back(saved[at]);
      at += saved[at] + 1u;
    }
    EXPECT_EQ(at, saved.size() - 1);
    EXPECT_EQ(pieces, c.pieces);
  }
}

TEST(TGIFGraphicControlExtension, TransparencyFollowsTheExtension) {
  Fixture f;
  TMemoryStream stream({0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x03, 0x00});
  f.Load(stream);
  EXPECT_TRUE(f.frame.HasTransparency());
  // Deleting the extension must also undo what it set on the frame, or the frame would keep a
  // dangling pointer.
  f.frame.ExtensionList().DeleteAt(0);
  EXPECT_FALSE(f.frame.HasTransparency());
  EXPECT_EQ(f.frame.ControlExtension(), nullptr);
}

TEST(TGIFGraphicControlExtension, OnlyTheFirstBecomesTheFramesControl) {
  Fixture f;
  // Registration happens in the constructor, without adding to the list. The second object finds
  // the place taken, and it is not promoted when the first is destroyed.
  auto first = std::make_unique<TGIFGraphicControlExtension>(f.frame);
  auto second = std::make_unique<TGIFGraphicControlExtension>(f.frame);
  EXPECT_EQ(f.frame.ControlExtension(), first.get());
  first.reset();
  EXPECT_EQ(f.frame.ControlExtension(), nullptr);
}

TEST(TGIFGraphicControlExtension, AccessorsTouchOnlyTheirBits) {
  Fixture f;
  TGIFGraphicControlExtension control(f.frame);
  EXPECT_THAT(control.StoredBytes(), ElementsAre(4, 0, 0, 0, 0, 0));
  // 9 is 1001 in binary and the field has three bits, so 001 remains and the fourth bit must not
  // spill into its neighbours.
  control.SetDisposalCode(9);
  EXPECT_EQ(control.DisposalCode(), 1);
  control.SetUsesTransparency(true);
  EXPECT_TRUE(f.frame.HasTransparency());
  control.SetDelayHundredths(0x1234);
  // Disposal 3 shifted left by two is 0x0C, and the transparency bit makes it 0x0D. The delay
  // 0x1234 is stored as 0x34, 0x12. Clearing transparency afterwards leaves 0x0C.
  control.SetDisposalCode(3);
  EXPECT_THAT(control.StoredBytes(), ElementsAre(4, 0x0D, 0x34, 0x12, 0, 0));
  control.SetUsesTransparency(false);
  EXPECT_FALSE(f.frame.HasTransparency());
  EXPECT_EQ(control.StoredBytes()[1], 0x0C);
}

TEST(TGIFGraphicControlExtension, TransparentIndexMustFitANonEmptyTable) {
  Fixture f;
  TGIFGraphicControlExtension control(f.frame);
  control.SetTransparentEntry(200);
  EXPECT_EQ(control.TransparentEntry(), 200) << "no table to check against";
  f.frame.LocalColors().AppendColor(RGB(1, 1, 1));
  f.frame.LocalColors().AppendColor(RGB(2, 2, 2));
  control.SetTransparentEntry(1);
  EXPECT_EQ(control.TransparentEntry(), 1);
  // With two colours the valid indexes are 0 and 1. Index 2 falls back to 0 rather than keeping
  // the earlier 1, and adds the single warning; the 200 set on an empty table gave none.
  control.SetTransparentEntry(2);
  EXPECT_EQ(control.TransparentEntry(), 0);
  EXPECT_THAT(f.warnings, ElementsAre("Invalid color index"));
}

TEST(TGIFGraphicControlExtension, ShortBlockWarnsAndStays) {
  Fixture f;
  // The block announces 4 bytes but only 0x01 and 0x07 follow. The rest stay zero, and the
  // extension is kept although its transparency bit has no effect on the frame.
  TMemoryStream stream({0x21, 0xF9, 0x04, 0x01, 0x07});
  f.Load(stream);
  EXPECT_THAT(f.warnings, ElementsAre("Premature end of data"));
  ASSERT_EQ(f.frame.ExtensionList().ItemCount(), 1);
  auto& control = dynamic_cast<TGIFGraphicControlExtension&>(f.At(0));
  EXPECT_THAT(control.StoredBytes(), ElementsAre(4, 0x01, 0x07, 0, 0, 0));
  EXPECT_FALSE(f.frame.HasTransparency()) << "a cut block does not set the frame's flag";
}

struct BadRun {
  // Becomes the suffix of the test name, so it may hold only letters and digits.
  const char* name;
  std::vector<uint8_t> bytes;
  const char* message;
  int kept;  // extensions in the list afterwards
};

class BadExtensionRun : public ::testing::TestWithParam<BadRun> {};

TEST_P(BadExtensionRun, FailsWithItsMessage) {
  const BadRun& c = GetParam();
  Fixture f;
  TMemoryStream stream(c.bytes);
  // The load runs inside a lambda so that the matcher can catch the exception; StrEq compares the
  // whole message.
  EXPECT_THAT([&] { f.Load(stream); }, ThrowsMessage<GIFException>(StrEq(c.message)));
  // Extensions finished before the damage stay in the list, and the one being read when it failed
  // is not added.
  EXPECT_EQ(f.frame.ExtensionList().ItemCount(), c.kept);
}

// The application identifier block may be 10 or 11 bytes, so 9 and 12 are refused. A cut
// identifier gives a different message for each permitted size. A loop sub-block of 2 bytes leaves
// one byte for a two-byte count, and a buffer sub-block of 4 leaves three for a four-byte size.
// EndsAfterIntroducer keeps 1 because 0x21 0xFE 0x00 is a complete, empty comment before the lone
// introducer.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadExtensionRun,
    ::testing::Values(
        BadRun{"UnknownLabel", {0x21, 0x2A, 0x00}, "Unknown extension type", 0},
        BadRun{"EndsAfterIntroducer", {0x21, 0xFE, 0x00, 0x21}, "Unknown extension type", 1},
        BadRun{"ApplicationBlockBelowTen", Bytes({{0x21, 0xFF, 0x09}, Text("ABCDEFGHI"), {0x00}}),
               "Unsupported Application Extension block size", 0},
        BadRun{"ApplicationBlockOfTwelve", Bytes({{0x21, 0xFF, 0x0C}, Text("ABCDEFGHIJKL"), {0x00}}),
               "Unsupported Application Extension block size", 0},
        BadRun{"ApplicationIdCut", Bytes({{0x21, 0xFF, 0x0B}, Text("NETSC")}), "Premature end of data", 0},
        BadRun{"TenByteIdCut", Bytes({{0x21, 0xFF, 0x0A}, Text("ABCDE")}), "Unknown extension type", 0},
        BadRun{"LoopSubBlockTooShort",
               Bytes({kNetscape, {0x21, 0xFF, 0x0B}, Text("NETSCAPE2.0"), {0x02, 0x01, 0x00, 0x00}}),
               "Invalid GIF data", 1},
        BadRun{"BufferSubBlockTooShort", Bytes({{0x21, 0xFF, 0x0B}, Text("NETSCAPE2.0"), {0x04, 0x02, 0, 0, 0, 0}}),
               "Invalid GIF data", 0},
        BadRun{"CommentCut", {0x21, 0xFE, 0x05, 'a', 'b'}, "Premature end of data", 0},
        BadRun{"PlainTextCut", {0x21, 0x01, 0x0C, 0, 0, 0}, "Premature end of data", 0},
        BadRun{"RawBlockCut", Bytes({{0x21, 0xFF, 0x0B}, Text("UNKNOWN!XXX"), {0x05, 1, 2}}), "Premature end of data",
               0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TGIFExtensionList, StrayByteEndsTheRunWithAWarning) {
  Fixture f;
  // The first three bytes are a complete empty comment. The zero at offset 3 is neither an
  // introducer nor an image separator, so the run stops there without throwing.
  TMemoryStream stream({0x21, 0xFE, 0x00, 0x00, 0x2C});
  f.Load(stream);
  EXPECT_EQ(f.frame.ExtensionList().ItemCount(), 1);
  EXPECT_THAT(f.warnings, ElementsAre("Invalid extension introducer"));
  EXPECT_EQ(stream.Position(), 3) << "left on the stray byte";
}

TEST(TGIFExtensionList, SubBlocksEndQuietlyWithTheStream) {
  Fixture f;
  // The sub-block is whole and just the terminator is missing, so the end of the stream serves as
  // one. In the CommentCut case the data ends inside a sub-block, and that throws.
  TMemoryStream stream({0x21, 0xFE, 0x02, 'o', 'k'});
  f.Load(stream);
  ASSERT_EQ(f.frame.ExtensionList().ItemCount(), 1);
  EXPECT_THAT(dynamic_cast<TGIFCommentExtension&>(f.At(0)).Lines, ElementsAre("ok"));
  EXPECT_TRUE(f.warnings.empty());
}

// Lengths on both sides of each length byte's limit and past a chunk, among
// enough tiny strings to fill many chunks.
TEST(TGIFStrings, KeepsEveryStringInOrder) {
  std::vector<std::string> expected;
  // 127 and 16383 are the largest values that fit in 7 and 14 bits, so each is paired with the
  // next length up.
  for (size_t length : {0, 1, 127, 128, 255, 16383, 16384, 70000, 200000}) {
    // The current size picks the letter, so each length gets its own, from 'a' to 'i'.
    expected.push_back(std::string(length, static_cast<char>('a' + expected.size())));
  }
  // Neighbouring strings differ and the pattern repeats after 251, so a lost or swapped string
  // shows up in the comparison. Zero bytes are included.
  for (int i = 0; i < 100000; ++i) expected.push_back(std::string(1, static_cast<char>(i % 251)));
  expected.push_back(std::string("\0\x80\xFF", 3));
  TGIFStrings strings;
  strings.assign(expected.begin(), expected.end());
  EXPECT_EQ(strings.size(), expected.size());
  // The form with four iterators also fails when the two sequences differ in length.
  EXPECT_TRUE(std::equal(strings.begin(), strings.end(), expected.begin(), expected.end()));
  const TGIFStrings copy = strings;
  EXPECT_EQ(copy, strings);
  // Appending to the copy must leave the source alone; with shared storage the two would still
  // compare equal.
  TGIFStrings other = strings;
  other.push_back("x");
  EXPECT_NE(other, strings);
}

// A copy is a frame's extensions as they are, not as a save and a reload
// would make them: long and empty comment lines stay single lines, raw
// blocks and loop fields stay as they were.
TEST(TGIFExtension, CopiesKeepTheirContent) {
  Fixture f;
  auto comment = std::make_unique<TGIFCommentExtension>(f.frame);
  comment->Lines = {std::string(300, 'c'), "", "end"};
  auto unknown = std::make_unique<TGIFUnknownAppExtension>(f.frame);
  unknown->ApplicationId = {'U', 'N', 'K', 'N', 'O', 'W', 'N', '!', 'X', 'Y', 'Z'};
  unknown->RawBlocks = {std::string_view("\0\1", 2), "raw"};
  auto loop = std::make_unique<TGIFAppExtNSLoop>(f.frame);
  loop->LoopCount = 7;
  loop->StreamBufferSize = 1234;
  auto control = std::make_unique<TGIFGraphicControlExtension>(f.frame);
  control->SetUsesTransparency(true);
  control->SetTransparentEntry(3);
  control->SetDisposalCode(2);
  for (auto* extension :
       std::initializer_list<TGIFExtension*>{comment.get(), unknown.get(), loop.get(), control.get()}) {
    // Declared before the copy and so destroyed after it, which keeps the owner frame alive for as
    // long as the copy refers to it.
    TGIFSubImage target(f.document);
    std::unique_ptr<TGIFExtension> copy = extension->CopyFor(target);
    SCOPED_TRACE(extension->ClassName());
    EXPECT_STREQ(copy->ClassName(), extension->ClassName());
    EXPECT_EQ(&copy->OwnerFrame(), &target);
    TMemoryStream original;
    TMemoryStream copied;
    extension->SaveToStream(original);
    copy->SaveToStream(copied);
    EXPECT_EQ(copied.Bytes(), original.Bytes());
  }
  TGIFSubImage target(f.document);
  auto commentCopy = comment->CopyFor(target);
  // Compares the lines themselves, because saved bytes cannot tell a 300-character line from one
  // of 255 followed by one of 45, and leave out the empty line.
  EXPECT_EQ(dynamic_cast<TGIFCommentExtension&>(*commentCopy).Lines, comment->Lines);
  auto controlCopy = control->CopyFor(target);
  // Copying a control extension registers it with the target frame, just as constructing one does.
  EXPECT_EQ(target.ControlExtension(), controlCopy.get());
  EXPECT_TRUE(target.HasTransparency());
  EXPECT_EQ(dynamic_cast<TGIFGraphicControlExtension&>(*controlCopy).StoredBytes(), control->StoredBytes());
}

TEST(TGIFExtension, EveryKindNeeds89a) {
  Fixture f;
  // Tries one plain extension and one application extension.
  EXPECT_EQ(TGIFCommentExtension(f.frame).RequiredVersion(), fr89a);
  EXPECT_EQ(TGIFAppExtNSLoop(f.frame).RequiredVersion(), fr89a);
}

TEST(TGIFExtension, RegistriesFindTheBuiltInKinds) {
  EXPECT_EQ(ExtensionKinds().KindForLabel(0xF9), &TGIFGraphicControlExtension::Kind);
  EXPECT_EQ(ExtensionKinds().KindForLabel(0x01), &TGIFTextExtension::Kind);
  EXPECT_EQ(ExtensionKinds().KindForLabel(0xFE), &TGIFCommentExtension::Kind);
  // The label alone leads to the general application kind; the loop class is found through the
  // second registry, by identifier. Kinds are compared by address, one object per class.
  EXPECT_EQ(ExtensionKinds().KindForLabel(0xFF), &TGIFApplicationExtension::Kind);
  EXPECT_EQ(ExtensionKinds().KindForLabel(0x2A), nullptr);
  TApplicationId id{};
  EXPECT_EQ(ApplicationKinds().KindForApplicationId(id), nullptr);
  const std::string netscape = "NETSCAPE2.0";
  std::copy(netscape.begin(), netscape.end(), id.begin());
  EXPECT_EQ(ApplicationKinds().KindForApplicationId(id), &TGIFAppExtNSLoop::Kind);
}

}  // namespace
