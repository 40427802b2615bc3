/*
 * Checks that a writer stream cuts its input into GIF sub-blocks, each a length byte followed by
 * up to 255 data bytes. Full blocks reach the target as they fill, while a partial one waits until
 * the writer is closed or destroyed.
 */
#include "lzw/gif_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "platform/exceptions.h"
#include "platform/stream.h"

using testing::StrEq;
using testing::ThrowsMessage;

namespace {

std::vector<uint8_t> Numbered(size_t count) {
  std::vector<uint8_t> bytes(count);
  // The values wrap from 255 to 0, so neighboring blocks do not hold the same bytes and a shifted
  // cut shows up.
  std::iota(bytes.begin(), bytes.end(), static_cast<uint8_t>(1));
  return bytes;
}

// What the writer makes of count bytes: full sub-blocks as they fill, the
// partial one at the end.
std::vector<uint8_t> Written(size_t count, bool byteByByte) {
  TMemoryStream target;
  {
    // The inner scope matters: the destructor writes the partial block, so it must run before the
    // target is read.
    TGIFWriter writer(target);
    std::vector<uint8_t> bytes = Numbered(count);
    if (byteByByte) {
      for (uint8_t b : bytes) writer.PutByte(b);
    } else {
      EXPECT_EQ(writer.Write(bytes.data(), static_cast<int64_t>(bytes.size())), static_cast<int64_t>(count));
    }
  }
  return target.Bytes();
}

std::vector<uint8_t> Expected(size_t count) {
  std::vector<uint8_t> bytes = Numbered(count);
  std::vector<uint8_t> out;
  // For 600 bytes this gives blocks of 255, 255 and 90.
  for (size_t at = 0; at < count; at += 255) {
    size_t n = std::min<size_t>(255, count - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
               bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  return out;
}

}  // namespace

TEST(TGIFWriter, CutsDataIntoSubBlocks) {
  // 255 and 510 fill their last block exactly, where no empty block may follow.
  for (size_t count : {1u, 254u, 255u, 256u, 510u, 600u}) {
    for (bool byteByByte : {false, true}) {
      SCOPED_TRACE(testing::Message() << count << (byteByByte ? " by PutByte" : " by Write"));
      EXPECT_EQ(Written(count, byteByByte), Expected(count));
    }
  }
}

TEST(TGIFWriter, WritesEachFullSubBlockAtOnce) {
  TMemoryStream target;
  TGIFWriter writer(target);
  std::vector<uint8_t> bytes = Numbered(300);
  writer.Write(bytes.data(), 300);
  EXPECT_EQ(target.Bytes().size(), 256u);  // 255 and its data; 45 bytes wait
  writer.Close();
  EXPECT_EQ(target.Bytes().size(), 256u + 46u);
  writer.Close();  // nothing pending any more
  EXPECT_EQ(target.Bytes().size(), 256u + 46u);
}

TEST(TGIFWriter, NothingWrittenGivesNoSubBlock) {
  TMemoryStream target;
  { TGIFWriter writer(target); }
  EXPECT_TRUE(target.Bytes().empty());
}

TEST(TGIFWriter, RefusesReadingAndSeeking) {
  TMemoryStream target;
  TGIFWriter writer(target);
  uint8_t byte = 0;
  EXPECT_THAT([&] { writer.Read(&byte, 1); }, ThrowsMessage<Exception>(StrEq("Invalid stream operation")));
  EXPECT_THAT([&] { writer.Seek(0, soBeginning); }, ThrowsMessage<Exception>(StrEq("Invalid stream operation")));
  TGIFStream plain(target);
  EXPECT_THAT([&] { plain.Write(&byte, 1); }, ThrowsMessage<Exception>(StrEq("Invalid stream operation")));
}

TEST(TGIFWriter, TargetWriteErrorsPassOn) {
  uint8_t storage[4] = {};
  TBytesStream readOnly(storage, 4);
  TGIFWriter writer(readOnly);
  // The byte is only buffered here, so the failing target goes unnoticed until Close.
  writer.PutByte(1);
  EXPECT_THAT([&] { writer.Close(); }, ThrowsMessage<EWriteError>(StrEq("Stream write error")));
}
