#include "lzw/lzw_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "lzw/gif_encoder.h"
#include "lzw_test_support.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "support/test_paths.h"

using lzw_test::CodeWriter;
using lzw_test::Frame;
using lzw_test::PlainData;
using testing::IsEmpty;

namespace {

using Bytes = std::vector<uint8_t>;

struct Decoded {
  Bytes pixels;
  std::vector<std::string> warnings;
  int64_t position = 0;
  std::string error;  // the GIFException's text, empty without one
};

Decoded Decode(TStream& stream, int width, int height, bool interlaced, uint8_t fill) {
  Decoded out;
  out.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
  TWarningSink warn = [&](const std::string& message) { out.warnings.push_back(message); };
  try {
    DecodeImageData(stream, out.pixels.empty() ? nullptr : out.pixels.data(), width, height, interlaced, warn);
  } catch (const GIFException& e) {
    out.error = e.what();
  }
  out.position = stream.Position();
  return out;
}

Decoded Decode(const Bytes& bytes, int width, int height, bool interlaced = false, uint8_t fill = 0) {
  TMemoryStream stream(bytes);
  return Decode(stream, width, height, interlaced, fill);
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Codes through CodeWriter: values < 0 stand for the clear code (-1) and
// the end code (-2).
Bytes Codes(int minCodeSize, std::initializer_list<int> codes, bool startWithClear = true) {
  CodeWriter writer(minCodeSize);
  if (startWithClear) writer.Clear();
  for (int code : codes) {
    if (code == -1) {
      writer.Clear();
    } else if (code == -2) {
      writer.End();
    } else {
      writer.Put(code);
    }
  }
  return writer.Bytes();
}
constexpr int kClear = -1;
constexpr int kEnd = -2;

struct StreamCase {
  const char* name;
  Bytes bytes;
  int width;
  uint8_t fill;
  Bytes pixels;
  std::vector<std::string> warnings;
  int64_t position;  // kAll: behind the whole fixture
  const char* error;
};
constexpr int64_t kAll = -1;

const std::string kUnderRun = "Decoder bit buffer under-run";
const std::string kPremature = "Premature end of data";

}  // namespace

// One-row frames, each a small stream with what it must decode to, the
// warnings it gives and where it leaves the stream.
TEST(TLZWDecoder, StreamCases) {
  // 4 pixels of 1 at minimum code size 2: codes 4, 1, 6, 1 of 3 bits, end 5 of 4 bits.
  const Bytes allOnes = {0x02, 0x02, 0x8C, 0x53, 0x00};
  // The same with an early end: 8 pixels wanted, 4 sent, the end code lands
  // where the next code would need a new sub-block; a graphic control
  // extension follows.
  const Bytes earlyEnd = Concat(Frame(2, Codes(2, {1, 1, 1, 1, kEnd})), {0x21, 0xF9, 0x04});
  const Bytes clearThenEnd = Frame(2, Codes(2, {1, 6, 1, kClear, kEnd}));

  const std::vector<StreamCase> cases = {
      {"end code and terminator", Concat(allOnes, {0x3B}), 4, 0, {1, 1, 1, 1}, {}, 5, ""},
      {"no end code", {0x02, 0x02, 0x8C, 0x03, 0x00, 0x3B}, 4, 0, {1, 1, 1, 1}, {}, 5, ""},
      {"surplus sub-blocks after the end code",
       {0x02, 0x02, 0x8C, 0x53, 0x03, 0x01, 0x02, 0x03, 0x00, 0x3B},
       4,
       0,
       {1, 1, 1, 1},
       {},
       9,
       ""},
      {"no clear code at the start", Frame(2, Codes(2, {1, 6, 1, kEnd}, false)), 4, 0, {1, 1, 1, 1}, {}, kAll, ""},
      {"two clear codes act as one", Frame(2, Codes(2, {kClear, 1, 6, 1, kEnd})), 4, 0, {1, 1, 1, 1}, {}, kAll, ""},
      {"sub-block longer than the stream", {0x02, 0x05, 0x8C}, 4, 9, {1, 9, 9, 9}, {kPremature}, 3, ""},
      {"terminator right after the code size", {0x02, 0x00}, 4, 7, {0, 7, 7, 7}, {kUnderRun, kUnderRun}, 2, ""},
      {"no minimum code size byte", {}, 4, 7, {7, 7, 7, 7}, {}, 0, ""},
      {"stream ends before the first sub-block", {0x02}, 4, 7, {7, 7, 7, 7}, {}, 1, ""},
      {"stream ends behind a sub-block", {0x02, 0x02, 0x8C, 0x53}, 4, 7, {1, 1, 1, 1}, {}, 4, ""},
      // A code above the next free one is taken as that one: the previous
      // string and its first pixel.
      {"code beyond the table", Frame(2, Codes(2, {1, 7, kEnd})), 3, 0, {1, 1, 1}, {}, kAll, ""},
      // The first code after a clear is a pixel as it stands.
      {"end code right after the clear", Frame(2, Codes(2, {5, 1, kEnd})), 2, 0, {5, 1}, {}, kAll, ""},
      {"first code above the roots", Frame(2, Codes(2, {7, kEnd})), 1, 0, {7}, {}, kAll, ""},
      // Ending on a clear and the end code: the last read takes the end code
      // as the first code after the clear, so the terminator stays unread.
      {"clear and end code at the close",
       clearThenEnd,
       4,
       0,
       {1, 1, 1, 1},
       {},
       static_cast<int64_t>(clearThenEnd.size()) - 1,
       ""},
      {"end code before the last pixel",
       earlyEnd,
       8,
       9,
       {1, 1, 1, 1, 9, 9, 9, 9},
       {},
       static_cast<int64_t>(earlyEnd.size()) - 3,
       ""},
      {"minimum code size 12", {0x0C, 0x02, 0xAA, 0xBB, 0x00, 0x3B}, 2, 3, {3, 3}, {"Invalid LZW code size"}, 5, ""},
      {"minimum code size 255", {0xFF, 0x00, 0x3B}, 2, 3, {3, 3}, {"Invalid LZW code size"}, 2, ""},
      {"pixels above 255 keep their low 8 bits", Frame(9, Codes(9, {300, 511, kEnd})), 2, 0, {44, 255}, {}, kAll, ""},
      // Entry 7 gets itself as prefix: 7 arrives one above the next free code
      // (6) and becomes the previous code when entry 7 is made.
      {"entry that is its own prefix",
       Frame(2, Codes(2, {1, 7, 2, 7, kEnd})),
       6,
       9,
       {1, 1, 1, 2, 9, 9},
       {},
       5,
       "Circular decoder table entry"},
      // Entries 11 and 12 refer to each other: the expansion would never end.
      {"entries that refer to each other",
       Frame(3, Codes(3, {1, 12, 11, 2, 11, kEnd})),
       10,
       9,
       {1, 1, 1, 0, 0, 1, 2, 9, 9, 9},
       {},
       6,
       "Circular decoder table entry"},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded out = Decode(c.bytes, c.width, 1, false, c.fill);
    EXPECT_EQ(out.pixels, c.pixels);
    EXPECT_EQ(out.warnings, c.warnings);
    EXPECT_EQ(out.position, c.position == kAll ? static_cast<int64_t>(c.bytes.size()) : c.position);
    EXPECT_EQ(out.error, c.error);
  }
}

TEST(TLZWDecoder, ZeroSizedFrameStillReadsOnePixel) {
  Decoded out = Decode({0x02, 0x02, 0x8C, 0x53, 0x00}, 0, 5);
  EXPECT_THAT(out.pixels, IsEmpty());
  EXPECT_THAT(out.warnings, IsEmpty());
  EXPECT_EQ(out.position, 4);  // the first code's sub-block only
}

TEST(TLZWDecoder, InterlacedRowsArriveInPassOrder) {
  struct Order {
    int height;
    std::vector<int> rows;
  };
  const std::vector<Order> orders = {
      {1, {0}}, {2, {0, 1}}, {3, {0, 2, 1}}, {5, {0, 4, 2, 1, 3}}, {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}}};
  const int width = 3;
  for (const Order& order : orders) {
    SCOPED_TRACE(order.height);
    // Row k of the file holds the value k in every pixel.
    std::vector<int> pixels;
    for (int k = 0; k < order.height; ++k) pixels.insert(pixels.end(), width, k);
    Decoded out = Decode(Frame(4, PlainData(4, pixels)), width, order.height, true);
    EXPECT_THAT(out.warnings, IsEmpty());
    for (int k = 0; k < order.height; ++k) {
      int row = order.rows[static_cast<size_t>(k)];
      EXPECT_EQ(Bytes(out.pixels.begin() + row * width, out.pixels.begin() + (row + 1) * width),
                Bytes(width, static_cast<uint8_t>(k)))
          << "file row " << k;
    }
  }
}

TEST(TLZWDecoder, ShortInterlacedDataLeavesLaterPassesAtFill) {
  // Three rows of a 2 x 8 frame: rows 0, then 4, then the first pixel of 2.
  Decoded out = Decode(Frame(2, PlainData(2, {1, 1, 2, 2, 3})), 2, 8, true, 9);
  EXPECT_EQ(out.pixels, (Bytes{1, 1, 9, 9, 3, 9, 9, 9, 2, 2, 9, 9, 9, 9, 9, 9}));
}

TEST(TLZWDecoder, WidthGrowsOnceEntry511IsDefined) {
  // Minimum code size 8: codes are 9 bits until the code that defines
  // entry 511, the next is 10 bits. Root codes only, so every code after
  // the first defines one entry.
  Bytes roots = lzw_test::RandomPixels(400, 8, 7);
  std::vector<int> pixels(roots.begin(), roots.end());
  CodeWriter writer(8);
  writer.Clear();
  for (int p : pixels) writer.Put(p);
  writer.End();
  // Codes: the clear, then pixel k at index k + 1; pixel 254 defines entry 511.
  ASSERT_EQ(writer.Codes()[255].width, 9);
  ASSERT_EQ(writer.Codes()[256].width, 10);
  Decoded out = Decode(Frame(8, writer.Bytes()), 400, 1);
  EXPECT_EQ(out.pixels, roots);
  EXPECT_THAT(out.warnings, IsEmpty());
}

TEST(TLZWDecoder, FullTableKeepsTwelveBitsUntilClear) {
  // 3839 root codes after the clear define entries 258 to 4095; entry
  // 258 + i - 1 is pixels i - 1 and i. Then no entries are added and codes
  // stay 12 bits wide until the next clear.
  Bytes roots = lzw_test::RandomPixels(3839, 8, 11);
  CodeWriter writer(8);
  writer.Clear();
  for (uint8_t p : roots) writer.Put(p);
  ASSERT_EQ(writer.NextEntry(), 4096);
  ASSERT_EQ(writer.Width(), 12);
  writer.Put(4095);
  writer.Put(300);
  writer.Put(7);
  writer.Put(4095);
  writer.Clear();
  writer.Put(5);  // 9 bits again
  writer.Put(258);
  writer.End();
  Bytes expected = roots;
  Bytes tail = {roots[3837], roots[3838], roots[42], roots[43], 7, roots[3837], roots[3838], 5, 5, 5};
  expected.insert(expected.end(), tail.begin(), tail.end());

  Bytes data = Frame(8, writer.Bytes());
  Decoded out = Decode(data, static_cast<int>(expected.size()), 1);
  EXPECT_EQ(out.pixels, expected);
  EXPECT_THAT(out.warnings, IsEmpty());
  EXPECT_EQ(out.position, static_cast<int64_t>(data.size()));
}

TEST(TLZWDecoder, EveryMinimumCodeSizeUpTo11) {
  for (int size = 0; size <= 11; ++size) {
    SCOPED_TRACE(size);
    std::mt19937 rng(static_cast<uint32_t>(size));
    std::vector<int> roots(5000);
    for (int& r : roots) r = static_cast<int>(rng() % (1u << size));
    Bytes expected;
    for (int r : roots) expected.push_back(static_cast<uint8_t>(r));
    // With minimum code size 0 the only root is 0 and the first code is one bit wide.
    Bytes data = Frame(size, PlainData(size, roots, 1000));
    Decoded out = Decode(data, 5000, 1);
    EXPECT_EQ(out.pixels, expected);
    EXPECT_THAT(out.warnings, IsEmpty());
    EXPECT_EQ(out.position, static_cast<int64_t>(data.size()));
  }
}

TEST(TLZWDecoder, CodesSpanningShortSubBlocks) {
  // Valid data cut into sub-blocks of every small length: a 1-byte
  // sub-block cannot finish a 9-bit code, the next one supplies the rest.
  Bytes roots = lzw_test::RandomPixels(700, 8, 3);
  Bytes packed = PlainData(8, std::vector<int>(roots.begin(), roots.end()));
  for (size_t blockSize : {1, 2, 3, 5, 254, 255}) {
    SCOPED_TRACE(blockSize);
    Bytes data = Frame(8, packed, blockSize);
    Decoded out = Decode(data, 700, 1);
    EXPECT_EQ(out.pixels, roots);
    EXPECT_THAT(out.warnings, IsEmpty());
    EXPECT_EQ(out.position, static_cast<int64_t>(data.size()));
    std::vector<Bytes> frames;
    ASSERT_TRUE(lzw_test::GiflibDecode(lzw_test::WrapInGif(data, 700, 1, false, 8), frames));
    EXPECT_EQ(frames.at(0), roots);
  }
}

namespace {

// A stream whose size promises 100 bytes more than it delivers.
class ShortStream : public TStream {
 public:
  explicit ShortStream(Bytes bytes) : bytes_(std::move(bytes)) {}
  int64_t Read(void* buffer, int64_t count) override {
    int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, static_cast<int64_t>(bytes_.size()) - position_));
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    position_ = (origin == soBeginning ? 0 : origin == soCurrent ? position_ : Size()) + offset;
    return position_;
  }
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()) + 100; }

 private:
  Bytes bytes_;
  int64_t position_ = 0;
};

}  // namespace

TEST(TLZWDecoder, StreamDeliveringLessThanItsSizeFails) {
  ShortStream stream(Bytes{0x02, 0x05, 0x8C});
  Decoded out = Decode(stream, 4, 1, false, 9);
  EXPECT_EQ(out.error, "Premature end of data");
  EXPECT_THAT(out.warnings, IsEmpty());
  EXPECT_EQ(out.pixels, (Bytes{9, 9, 9, 9}));
}

TEST(TLZWDecoder, MissingWarningHandlerIsAllowed) {
  Bytes pixels(4, 7);
  TMemoryStream stream(Bytes{0x02, 0x00});
  DecodeImageData(stream, pixels.data(), 4, 1, false, TWarningSink());
  EXPECT_EQ(pixels, (Bytes{0, 7, 7, 7}));
}

// Every image of the third-party GIFs decodes to what giflib makes of it,
// wherever giflib accepts the file; none may crash or hang.
TEST(TLZWDecoder, CorpusFilesMatchGiflib) {
  namespace fs = std::filesystem;
  int compared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(testing_support::CorpusPath("gif"))) {
    if (!entry.is_regular_file() || entry.path().extension() != ".gif") continue;
    SCOPED_TRACE(entry.path().string());
    Bytes file = testing_support::ReadFileBytes(entry.path());
    std::vector<lzw_test::ImageBlock> images = lzw_test::FindImages(file);
    std::vector<Bytes> mine;
    for (const auto& image : images) {
      // Refuse absurd sizes as the frame would; the data is still read.
      bool keep = static_cast<int64_t>(image.width) * image.height <= (1 << 26);
      TBytesStream stream(file.data(), static_cast<int64_t>(file.size()));
      stream.SetPosition(static_cast<int64_t>(image.dataOffset));
      Decoded out = Decode(stream, keep ? image.width : 0, keep ? image.height : 0, image.interlaced, 0);
      mine.push_back(out.pixels);
    }
    std::vector<Bytes> theirs;
    if (!lzw_test::GiflibDecode(file, theirs) || theirs.size() != mine.size()) continue;
    for (size_t i = 0; i < mine.size(); ++i) {
      if (mine[i].size() != theirs[i].size()) continue;
      EXPECT_EQ(mine[i], theirs[i]) << "image " << i;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

namespace {

// The decoder one code and one pixel at a time, with a plain stack and no
// shortcuts, as a model for the real one on damaged data.
class StepByStepDecoder {
 public:
  StepByStepDecoder(TStream& stream, int minCodeSize, std::vector<std::string>& warnings)
      : stream_(stream),
        warnings_(warnings),
        minCodeSize_(minCodeSize),
        clear_(1 << minCodeSize),
        codeSize_(minCodeSize + 1),
        codeLimit_(2 << minCodeSize),
        freeCode_(clear_ + 2) {}

  int ReadPixel() {
    if (!stack_.empty()) return Pop();
    return DecodeStep();
  }

 private:
  bool Refill() {
    if (dataEnded_) {
      if (bitPos_ >= bitEnd_) warnings_.push_back("Decoder bit buffer under-run");
      return false;
    }
    buffer_[0] = buffer_[bufferBytes_ - 2];
    buffer_[1] = buffer_[bufferBytes_ - 1];
    uint8_t length = 0;
    if (stream_.Read(&length, 1) != 1) return false;
    int n = length;
    if (n > 0) {
      int64_t remaining = stream_.Size() - stream_.Position();
      if (remaining < n) {
        warnings_.push_back("Premature end of data");
        n = static_cast<int>(remaining);
      }
      if (n > 0 && stream_.Read(buffer_ + 2, n) != n) throw GIFException("Premature end of data");
    } else {
      dataEnded_ = true;
    }
    bufferBytes_ = n + 2;
    bitPos_ = bitPos_ - bitEnd_ + 16;
    bitEnd_ = 8 * (n + 2);
    return true;
  }
  int ReadCode(int width) {
    if (startPending_) {
      startPending_ = false;
      return clear_;
    }
    if (bitPos_ + width >= bitEnd_) {
      if (!Refill()) return -1;
      while (!dataEnded_ && bitPos_ + width > bitEnd_) {
        if (!Refill()) return -1;
      }
    }
    int code = 0;
    for (int k = 0; k < width; ++k) code |= ((buffer_[(bitPos_ + k) / 8] >> ((bitPos_ + k) % 8)) & 1) << k;
    bitPos_ += width;
    return code;
  }
  void Push(int value) {
    if (stack_.size() == 8192) throw GIFException("Circular decoder table entry");
    stack_.push_back(value);
  }
  int Pop() {
    int value = stack_.back();
    stack_.pop_back();
    return value;
  }
  int DecodeStep() {
    if (endSeen_) return -2;
    int code = ReadCode(codeSize_);
    if (code < 0) return code;
    if (code == clear_) {
      for (int i = 0; i < 4096; ++i) {
        prefix_[i] = 0;
        suffix_[i] = i < clear_ ? i : 0;
      }
      codeSize_ = minCodeSize_ + 1;
      codeLimit_ = 2 * clear_;
      freeCode_ = clear_ + 2;
      stack_.clear();
      int first;
      do {
        first = ReadCode(codeSize_);
        firstPixel_ = first;
        oldCode_ = first;
      } while (first == clear_);
      return first;
    }
    if (code == clear_ + 1) {
      if (!dataEnded_) {
        uint8_t length = 0;
        while (stream_.Read(&length, 1) == 1 && length != 0) stream_.Seek(length, soCurrent);
      }
      endSeen_ = true;
      return -2;
    }
    if (oldCode_ < 0) return -1;
    int inCode = code;
    if (code >= freeCode_) {
      Push(firstPixel_);
      code = oldCode_;
    }
    while (code >= clear_) {
      Push(suffix_[code]);
      if (prefix_[code] == code) throw GIFException("Circular decoder table entry");
      code = prefix_[code];
    }
    firstPixel_ = suffix_[code];
    Push(firstPixel_);
    if (freeCode_ <= 4095) {
      prefix_[freeCode_] = oldCode_;
      suffix_[freeCode_] = firstPixel_;
      ++freeCode_;
      if (freeCode_ >= codeLimit_ && codeLimit_ <= 4095) {
        codeLimit_ *= 2;
        ++codeSize_;
      }
    }
    oldCode_ = inCode;
    return Pop();
  }

  TStream& stream_;
  std::vector<std::string>& warnings_;
  int minCodeSize_, clear_, codeSize_, codeLimit_, freeCode_;
  int oldCode_ = 0, firstPixel_ = 0;
  int prefix_[4096] = {}, suffix_[4096] = {};
  std::vector<int> stack_;
  uint8_t buffer_[259] = {};
  int bufferBytes_ = 2, bitPos_ = 0, bitEnd_ = 0;
  bool startPending_ = true, dataEnded_ = false, endSeen_ = false;
};

Decoded DecodeStepByStep(const Bytes& bytes, int width, int height, bool interlaced, uint8_t fill) {
  Decoded out;
  out.pixels.assign(static_cast<size_t>(width) * height, fill);
  TMemoryStream stream(bytes);
  uint8_t minCodeSize = 0;
  if (stream.Read(&minCodeSize, 1) == 1) {
    if (minCodeSize > 11) {
      out.warnings.push_back("Invalid LZW code size");
      uint8_t length = 0;
      while (stream.Read(&length, 1) == 1 && length != 0) stream.Seek(length, soCurrent);
    } else {
      StepByStepDecoder decoder(stream, minCodeSize, out.warnings);
      std::vector<int> order;
      if (interlaced) {
        order = lzw_test::InterlacedRows(height);
      } else {
        for (int y = 0; y < height; ++y) order.push_back(y);
      }
      try {
        [&] {
          for (int y : order) {
            for (int x = 0; x < width; ++x) {
              int pixel = decoder.ReadPixel();
              if (pixel < 0) return;
              out.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(pixel);
            }
          }
        }();
      } catch (const GIFException& e) {
        out.error = e.what();
      }
      try {
        decoder.ReadPixel();
      } catch (const GIFException& e) {
        out.error = e.what();
      }
    }
  }
  out.position = stream.Position();
  return out;
}

}  // namespace

// Valid data with bits flipped, bytes dropped, sub-block lengths changed,
// codes added and cut short: the decoder agrees with the step-by-step model
// on pixels, warnings, errors and the stream position.
TEST(TLZWDecoder, DamagedStreamsDecodeAsStepByStep) {
  std::mt19937 rng(2024);
  int errors = 0, warned = 0;
  for (int round = 0; round < 4000; ++round) {
    int bits = 1 + static_cast<int>(rng() % 8);
    int width = 1 + static_cast<int>(rng() % 40);
    int height = 1 + static_cast<int>(rng() % 30);
    bool interlaced = rng() % 2 == 0;
    size_t count = static_cast<size_t>(width) * height;
    Bytes pixels = rng() % 2 ? lzw_test::RandomPixels(count, bits, rng()) : lzw_test::RunPixels(count, bits, rng());
    TMemoryStream encoded;
    CreateEncoder(rng() % 3 == 0 ? ekRLE : ekLZW)
        ->Encode(encoded, bits, width, height, interlaced, pixels.data(), 1 << bits);
    Bytes data = encoded.Bytes();
    switch (rng() % 6) {
      case 0:  // flipped bits
        for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i) data[rng() % data.size()] ^= 1 << rng() % 8;
        break;
      case 1:  // cut short
        data.resize(rng() % data.size());
        break;
      case 2:  // data cut into other sub-blocks, maybe tiny ones
        data = Frame(data[0], lzw_test::JoinSubBlocks(data).bytes, 1 + rng() % (rng() % 2 ? 4 : 300));
        break;
      case 3:  // random codes from somewhere in the data on
        for (size_t i = 2 + rng() % (data.size() - 1); i + 1 < data.size(); ++i) {
          if (rng() % 4 == 0) data[i] = static_cast<uint8_t>(rng());
        }
        break;
      case 4:  // noise behind a code size byte
        data.resize(1 + rng() % 600);
        for (size_t i = 1; i < data.size(); ++i) data[i] = static_cast<uint8_t>(rng());
        data[0] = static_cast<uint8_t>(rng() % 13);
        break;
      default:  // a sub-block length changed
        data[1 + rng() % (data.size() - 1)] = static_cast<uint8_t>(rng());
        break;
    }
    data.push_back(0x3B);
    SCOPED_TRACE(testing::Message() << "round " << round);
    Decoded theirs = DecodeStepByStep(data, width, height, interlaced, 0xAA);
    Decoded mine = Decode(data, width, height, interlaced, 0xAA);
    ASSERT_EQ(mine.pixels, theirs.pixels);
    ASSERT_EQ(mine.warnings, theirs.warnings);
    ASSERT_EQ(mine.error, theirs.error);
    ASSERT_EQ(mine.position, theirs.position);
    errors += !mine.error.empty();
    warned += !mine.warnings.empty();
  }
  // The damage reaches the interesting paths.
  EXPECT_GT(errors, 10);
  EXPECT_GT(warned, 100);
}

// An end code right after a clear stores one pixel (5) but stands for the
// string 0 0; the entries built on it then differ from the pixels stored for
// them, so later strings must not be taken from those pixels.
TEST(TLZWDecoder, EntriesOnAnEndCodeAfterClearAreNotCopiedFromPixels) {
  // 2-bit roots: clear 4, 5 (as the first code), 6, 7, end 5 at 4 bits.
  Bytes data{0x02, 0x02, 0xAC, 0x5F, 0x00, 0x3B};
  Decoded mine = Decode(data, 8, 1, false, 0xAA);
  EXPECT_EQ(mine.pixels, (Bytes{5, 0, 0, 5, 0, 0, 0, 0}));
  Decoded theirs = DecodeStepByStep(data, 8, 1, false, 0xAA);
  EXPECT_EQ(mine.pixels, theirs.pixels);
  EXPECT_EQ(mine.warnings, theirs.warnings);
  EXPECT_EQ(mine.position, theirs.position);
}
