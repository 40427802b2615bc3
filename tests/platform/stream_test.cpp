#include "platform/stream.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "support/fifo_feeder.h"
#include "support/test_paths.h"

using testing::StrEq;
using testing::ThrowsMessage;
using testing_support::FifoFeeder;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

TEST(TMemoryStream, ReadsWritesAndSeeks) {
  TMemoryStream stream;
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(stream.Write(bytes, 5), 5);
  EXPECT_EQ(stream.Position(), 5);
  stream.Seek(-2, soCurrent);
  uint8_t out[4] = {};
  EXPECT_EQ(stream.Read(out, 4), 2);  // only two bytes are left
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 5);
  EXPECT_EQ(stream.Read(out, 1), 0);
  // Writing past the end fills the gap with zeros.
  stream.Seek(7, soBeginning);
  stream.Write(bytes, 1);
  EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 1}));
}

TEST(TStream, ReadBufferAndWriteBufferRefuseShortTransfers) {
  TMemoryStream stream(std::vector<uint8_t>{1, 2, 3});
  uint8_t out[4];
  EXPECT_THAT([&] { stream.ReadBuffer(out, 4); }, ThrowsMessage<EReadError>(StrEq("Stream read error")));
  TBytesStream readOnly(out, 4);
  EXPECT_THAT([&] { readOnly.WriteBuffer(out, 1); }, ThrowsMessage<EWriteError>(StrEq("Stream write error")));
}

namespace {

// Gives its bytes a few at a time and claims a size of its own, as a pipe
// (0) or a file that changed since it was looked at does.
class DribbleStream : public TStream {
 public:
  DribbleStream(std::vector<uint8_t> bytes, int64_t claimedSize) : bytes_(std::move(bytes)), claimed_(claimedSize) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::min({count, int64_t{3}, static_cast<int64_t>(bytes_.size()) - position_});
    std::copy_n(bytes_.begin() + position_, n, static_cast<uint8_t*>(buffer));
    position_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    position_ = origin == soBeginning ? offset : position_ + offset;
    return position_;
  }
  int64_t Size() override { return claimed_; }

 private:
  std::vector<uint8_t> bytes_;
  int64_t claimed_;
  int64_t position_ = 0;
};

}  // namespace

// Every reader that takes a whole picture at once depends on this.
TEST(TStream, RemainingBytesReadsToTheEndWhateverTheSizeClaims) {
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const int64_t claimed : {int64_t{8}, int64_t{0}, int64_t{5}, int64_t{100}}) {
    SCOPED_TRACE(claimed);
    DribbleStream whole(bytes, claimed);
    EXPECT_EQ(RemainingBytes(whole), bytes);
    DribbleStream rest(bytes, claimed);
    rest.SetPosition(6);
    EXPECT_EQ(RemainingBytes(rest), (std::vector<uint8_t>{7, 8}));
    EXPECT_EQ(RemainingBytes(rest), std::vector<uint8_t>{});
  }
}

TEST(TFileStream, OpenAndCreateFailuresNameTheFile) {
  TempDir dir;
  std::string missing = (dir / "missing.bmp").string();
  EXPECT_THAT([&] { TFileStream s(missing, fmOpenRead); },
              ThrowsMessage<EFOpenError>(StrEq("Cannot open file " + missing)));
  // A folder is not a file to read.
  EXPECT_THAT([&] { TFileStream s(dir.path().string(), fmOpenRead); },
              ThrowsMessage<EFOpenError>(StrEq("Cannot open file " + dir.path().string())));
  std::string existing = (dir / "x.gif").string();
  WriteFileBytes(existing, {9, 9});
  EXPECT_THAT([&] { TFileStream s(existing, fmCreateNew); },
              ThrowsMessage<EFCreateError>(StrEq("Cannot create file " + existing)));
  EXPECT_EQ(ReadFileBytes(existing), (std::vector<uint8_t>{9, 9}));
}

// A named pipe whose writer opens only after the reader is read as what
// that writer sends, not as an empty file that leaves the writer waiting
// for a reader for ever.
TEST(TFileStream, NamedPipeWaitsForAWriterThatComesLate) {
  TempDir dir;
  const std::string pipe = (dir / "pipe.bmp").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::jthread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const uint8_t bytes[] = {'B', 'M', 7};
    (void)!::write(fd, bytes, sizeof bytes);
    ::close(fd);
  });
  TFileStream fifo(pipe, fmOpenRead);
  EXPECT_EQ(fifo.Size(), 3);
  uint8_t got[4] = {};
  EXPECT_EQ(fifo.Read(got, 4), 3);
  EXPECT_EQ(got[2], 7);
}

// A pipe is read to its end on request, what no reader took dropped; past
// the limit it fails. A plain file has the same limit: measuring it or
// reading past the limit fails, reading within it does not.
TEST(TFileStream, SourcesAreBoundedAndPipesReadToTheirEnd) {
  TempDir dir;
  // More than one read of a pipe takes.
  const std::vector<uint8_t> piped(300 * 1024, 5);
  {
    FifoFeeder feeder(dir / "whole", piped);
    TFileStream fifo((dir / "whole").string(), fmOpenRead, static_cast<int64_t>(piped.size()));
    uint8_t byte = 0;
    fifo.ReadBuffer(&byte, 1);
    fifo.ReadToEnd();
  }
  {
    FifoFeeder feeder(dir / "over", piped);
    TFileStream fifo((dir / "over").string(), fmOpenRead, static_cast<int64_t>(piped.size()) - 1);
    uint8_t byte = 0;
    fifo.ReadBuffer(&byte, 1);
    EXPECT_THAT([&] { fifo.ReadToEnd(); }, ThrowsMessage<EStreamError>(StrEq("Stream is too large")));
  }
  const std::vector<uint8_t> twenty(20, 5);
  const std::string file = (dir / "file.bin").string();
  WriteFileBytes(file, twenty);
  TFileStream plain(file, fmOpenRead, 10);
  uint8_t bytes[12] = {};
  EXPECT_EQ(plain.Read(bytes, 10), 10);
  plain.ReadToEnd();  // nothing for a plain file
  EXPECT_THAT([&] { plain.Size(); }, ThrowsMessage<EStreamError>(StrEq("Stream is too large")));
  plain.SetPosition(5);
  EXPECT_THAT([&] { plain.Read(bytes, 6); }, ThrowsMessage<EStreamError>(StrEq("Stream is too large")));
  TFileStream roomy(file, fmOpenRead, 20);
  EXPECT_EQ(roomy.Size(), 20);
  EXPECT_EQ(roomy.Read(bytes, 12), 12);
}

TEST(TFileStream, BufferedReadsSeeksAndWritesAgree) {
  TempDir dir;
  std::string name = (dir / "data.bin").string();
  std::vector<uint8_t> bytes(200000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  {
    TFileStream out(name, fmCreate);
    // Mixed small and large writes cross the buffer's edges.
    out.WriteBuffer(bytes.data(), 3);
    out.WriteBuffer(bytes.data() + 3, 100000);
    for (size_t i = 100003; i < bytes.size(); ++i) out.WriteBuffer(&bytes[i], 1);
    EXPECT_EQ(out.Size(), 200000);
    out.Flush();
  }
  EXPECT_EQ(ReadFileBytes(name), bytes);

  TFileStream in(name, fmOpenRead);
  EXPECT_EQ(in.Size(), 200000);
  uint8_t b = 0;
  in.ReadBuffer(&b, 1);
  EXPECT_EQ(b, bytes[0]);
  in.Seek(150000, soBeginning);
  in.ReadBuffer(&b, 1);
  EXPECT_EQ(b, bytes[150000]);
  in.Seek(-10, soCurrent);
  EXPECT_EQ(in.Position(), 149991);
  std::vector<uint8_t> big(70000);
  EXPECT_EQ(in.Read(big.data(), 70000), 50009);
  EXPECT_TRUE(std::equal(big.begin(), big.begin() + 50009, bytes.begin() + 149991));
  EXPECT_EQ(in.Read(&b, 1), 0);

  {
    // Large writes over what is there, between small ones, reads and
    // seeks, as a bitmap's rows are written where they go.
    TFileStream out(name, fmOpenReadWrite);
    const std::vector<uint8_t> rows(30000, 0xAB);
    out.Seek(10, soBeginning);
    out.ReadBuffer(&b, 1);
    EXPECT_EQ(b, bytes[10]);
    out.WriteBuffer(rows.data(), static_cast<int64_t>(rows.size()));
    std::copy(rows.begin(), rows.end(), bytes.begin() + 11);
    EXPECT_EQ(out.Position(), 30011);
    out.WriteBuffer(&b, 1);
    bytes[30011] = b;
    out.Seek(-1, soEnd);
    out.WriteBuffer(rows.data(), static_cast<int64_t>(rows.size()));
    bytes.resize(199999);
    bytes.insert(bytes.end(), rows.begin(), rows.end());
    EXPECT_EQ(out.Size(), 229999);
  }
  EXPECT_EQ(ReadFileBytes(name), bytes);
}

// Failures of the system are failures, not a short file or a quiet success:
// /dev/full refuses every write, and reading /proc/self/mem at offset 0 (no
// memory is mapped there) fails with an I/O error.
TEST(TFileStream, SystemFailuresRaise) {
  if (std::filesystem::exists("/dev/full")) {
    TFileStream full("/dev/full", fmOpenReadWrite);
    const uint8_t byte = 1;
    full.WriteBuffer(&byte, 1);  // buffered so far
    EXPECT_THAT([&] { full.Close(); }, ThrowsMessage<EWriteError>(StrEq("Stream write error")));
    TFileStream fullAgain("/dev/full", fmOpenReadWrite);
    const std::vector<uint8_t> rows(1 << 16);
    EXPECT_THAT([&] { fullAgain.WriteBuffer(rows.data(), static_cast<int64_t>(rows.size())); },
                ThrowsMessage<EWriteError>(StrEq("Stream write error")));
  }
  std::unique_ptr<TFileStream> opened;
  try {
    opened = std::make_unique<TFileStream>("/proc/self/mem", fmOpenRead);
  } catch (const EFOpenError&) {
    // not offered here
  }
  if (opened) {
    TFileStream& memory = *opened;
    uint8_t small[16];
    EXPECT_THAT([&] { memory.Read(small, sizeof small); }, ThrowsMessage<EReadError>(StrEq("Stream read error")));
    std::vector<uint8_t> large(1 << 20);
    EXPECT_THAT([&] { memory.Read(large.data(), static_cast<int64_t>(large.size())); },
                ThrowsMessage<EReadError>(StrEq("Stream read error")));
  }
}

// Whether this file system can make a file without a name in folder.
bool MakesUnnamedFiles(const std::filesystem::path& folder) {
#ifdef O_TMPFILE
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
#else
  (void)folder;
  return false;
#endif
}

TEST(TFileStream, ANewFileIsNamedOnlyWhenComplete) {
  TempDir dir;
  if (!MakesUnnamedFiles(dir.path())) GTEST_SKIP() << "no unnamed files on this file system";
  const std::string name = (dir / "new.gif").string();
  {
    TFileStream out(name, fmCreateNew);
    out.WriteBuffer("abc", 3);
    out.Flush();
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_FALSE(out.CreatedName());
    out.Close();
    EXPECT_TRUE(out.CreatedName());
  }
  EXPECT_EQ(ReadFileBytes(name), (std::vector<uint8_t>{'a', 'b', 'c'}));

  // A name taken while the file was written stays as its owner left it.
  const std::string raced = (dir / "raced.gif").string();
  {
    TFileStream out(raced, fmCreateNew);
    out.WriteBuffer("abc", 3);
    WriteFileBytes(raced, {7});
    EXPECT_THAT([&] { out.Close(); }, ThrowsMessage<EFCreateError>(StrEq("Cannot create file " + raced)));
    EXPECT_FALSE(out.CreatedName());
  }
  EXPECT_EQ(ReadFileBytes(raced), (std::vector<uint8_t>{7}));

  // A program that dies while writing (a signal, a crash) leaves nothing.
  const std::string cut = (dir / "cut.gif").string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TFileStream out(cut, fmCreateNew);
    out.WriteBuffer("abc", 3);
    out.Flush();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"new.gif", "raced.gif"}));
}

TEST(TFileStream, AReplacingFileTakesTheNameWholeOnlyWhenComplete) {
  TempDir dir;
  const std::string name = (dir / "old.jpg").string();
  WriteFileBytes(name, {1, 2, 3, 4});
  // Someone who holds the old file open keeps reading it whole.
  const int reader = ::open(name.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  {
    TFileStream out(name, fmReplace);
    out.WriteBuffer("new", 3);
    out.Flush();
    EXPECT_EQ(ReadFileBytes(name), (std::vector<uint8_t>{1, 2, 3, 4}));
    out.Close();
    EXPECT_FALSE(out.CreatedName());  // the name stood for someone's file
  }
  EXPECT_EQ(ReadFileBytes(name), (std::vector<uint8_t>{'n', 'e', 'w'}));
  uint8_t old[8] = {};
  EXPECT_EQ(::pread(reader, old, sizeof old, 0), 4);
  EXPECT_EQ(old[3], 4);
  ::close(reader);

  // Dropped unpublished, it leaves the old file as it was and nothing else.
  {
    TFileStream out(name, fmReplace);
    out.WriteBuffer("cut", 3);
  }
  EXPECT_EQ(ReadFileBytes(name), (std::vector<uint8_t>{'n', 'e', 'w'}));
  // A name that is a folder is not replaced.
  const std::string folder = (dir / "folder.jpg").string();
  std::filesystem::create_directory(folder);
  {
    TFileStream out(folder, fmReplace);
    out.WriteBuffer("x", 1);
    EXPECT_THAT([&] { out.Close(); }, ThrowsMessage<EFCreateError>(StrEq("Cannot create file " + folder)));
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // A name nobody holds is simply given.
  const std::string fresh = (dir / "fresh.jpg").string();
  TFileStream(fresh, fmReplace).Close();
  EXPECT_TRUE(std::filesystem::exists(fresh));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"folder.jpg", "fresh.jpg", "old.jpg"}));
}

TEST(TFileStream, CloseWritesOutAndEndsTheFile) {
  TempDir dir;
  std::string name = (dir / "closed.bin").string();
  TFileStream out(name, fmCreateNew);
  out.WriteBuffer("abc", 3);
  out.Close();
  EXPECT_EQ(ReadFileBytes(name), (std::vector<uint8_t>{'a', 'b', 'c'}));
  out.Close();  // a second Close has nothing left to do
}

// A pipe has no size to go by: it is read as it comes and kept, so that a
// reader can measure it and seek back over it as over a file, up to the
// limit; one that holds more fails when a reader asks for more.
TEST(TFileStream, APipeIsReadAsItComesUpToItsLimit) {
  TempDir dir;
  std::vector<uint8_t> bytes(200 * 1024);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  {
    FifoFeeder feeder(dir / "whole", bytes);
    TFileStream pipe((dir / "whole").string(), fmOpenRead, static_cast<int64_t>(bytes.size()));
    uint8_t head[4];
    pipe.ReadBuffer(head, 4);
    EXPECT_EQ(pipe.Size(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(pipe.Position(), 4);
    pipe.Seek(-2, soEnd);
    uint8_t tail[4] = {};
    EXPECT_EQ(pipe.Read(tail, 4), 2);
    EXPECT_EQ(tail[1], bytes.back());
    pipe.SetPosition(1);
    std::vector<uint8_t> all(bytes.size());
    EXPECT_EQ(pipe.Read(all.data(), static_cast<int64_t>(all.size())), static_cast<int64_t>(bytes.size()) - 1);
    EXPECT_TRUE(std::equal(all.begin(), all.end() - 1, bytes.begin() + 1));
  }
  {
    FifoFeeder feeder(dir / "over", bytes);
    TFileStream pipe((dir / "over").string(), fmOpenRead, static_cast<int64_t>(bytes.size()) - 1);
    uint8_t head[4];
    pipe.ReadBuffer(head, 4);  // what lies within the limit reads
    EXPECT_THAT([&] { pipe.Size(); }, ThrowsMessage<EStreamError>(StrEq("Stream is too large")));
  }
}
