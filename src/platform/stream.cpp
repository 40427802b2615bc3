#include "platform/stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "platform/exceptions.h"

namespace {

constexpr size_t kFileBufferSize = 64 * 1024;
// Reads and writes from this size on bypass the buffer.
constexpr size_t kDirectTransfer = 16 * 1024;
constexpr int64_t kSpoolPiece = int64_t{1} << 20;

bool EntryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The folder part of fileName with its slash ("" for a bare name).
std::string FolderPart(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

// A new file without a name yet, in the folder that is to hold fileName;
// -1 where the system or the file system cannot make one. The name is
// given later through /proc.
int OpenUnnamed(const std::string& fileName) {
#ifdef O_TMPFILE
  if (::access("/proc/self/fd", X_OK) != 0) return -1;
  const std::string folder = FolderPart(fileName);
  return ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
  (void)fileName;
  return -1;
#endif
}

// Makes a file under a hidden name of its own beside fileName,
// ".NAME.picconv-XXXXXXXX" (what an interrupted run may leave, easy to tell
// from a finished picture), through make, which returns false with errno
// EEXIST for a name in use. False with errno when the folder refuses.
template <typename Make>
bool MakeHidden(const std::string& fileName, std::string& hiddenName, const Make& make) {
  const std::string folder = FolderPart(fileName);
  // Short enough that the suffix still fits a name.
  const std::string base = fileName.substr(folder.size(), 200);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    hiddenName = folder + "." + base + ".picconv-" + suffix;
    if (make(hiddenName)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// A new file under a hidden name beside fileName; -1 with errno when the
// folder refuses.
int OpenHidden(const std::string& fileName, std::string& hiddenName) {
  int fd = -1;
  MakeHidden(fileName, hiddenName, [&](const std::string& name) {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd >= 0;
  });
  return fd;
}

[[noreturn]] void ThrowCreateFailure(int error, const std::string& fileName) {
  if (error == EEXIST) throw ENameTaken(fileName, error);
  throw EFCreateError(fileName, error);
}

// Gives the complete file under hidden the name fileName, unless that name
// is taken: a rename that refuses to replace, or a second link and then
// the first one gone. On a file system with neither (FAT) the name is
// claimed as an empty file and then taken over.
void NameHiddenFile(const std::string& hidden, const std::string& fileName) {
  if (::renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, fileName.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) ThrowCreateFailure(errno, fileName);
  if (::link(hidden.c_str(), fileName.c_str()) == 0) {
    ::unlink(hidden.c_str());
    return;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) ThrowCreateFailure(errno, fileName);
  const int claim = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (claim < 0) ThrowCreateFailure(errno, fileName);
  ::close(claim);
  if (::rename(hidden.c_str(), fileName.c_str()) != 0) {
    const int error = errno;
    ::unlink(fileName.c_str());  // the empty file just made, nobody else's
    throw EFCreateError(fileName, error);
  }
}

}  // namespace

int64_t TStream::Size() {
  int64_t position = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  RawBuffer buffer(static_cast<size_t>(std::min<int64_t>(count, kFileBufferSize)));
  int64_t copied = 0;
  while (copied < count) {
    int64_t n = std::min<int64_t>(count - copied, static_cast<int64_t>(buffer.size()));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    copied += n;
  }
  return copied;
}

std::vector<uint8_t> RemainingBytes(TStream& stream) {
  const int64_t hint = std::max<int64_t>(stream.Size() - stream.Position(), 0);
  std::vector<uint8_t> bytes(static_cast<size_t>(hint));
  int64_t got = hint > 0 ? stream.Read(bytes.data(), hint) : 0;
  bytes.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
  // A stream whose size was no promise: take whatever else it gives.
  RawBuffer chunk(64 * 1024);
  for (;;) {
    got = stream.Read(chunk.data(), static_cast<int64_t>(chunk.size()));
    if (got <= 0) break;
    bytes.insert(bytes.end(), chunk.data(), chunk.data() + got);
  }
  return bytes;
}

// --- TMemoryStream ---

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  int64_t size = Size();
  if (count <= 0 || position_ >= size) return 0;
  int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end = position_ + count;
  if (end > Size()) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : Size();
  // A memory stream may be positioned past its end (a later write fills
  // the gap with zeros), never before its start.
  position_ = std::max<int64_t>(0, base + offset);
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  data_.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
  position_ = std::min(position_, Size());
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead);
  int64_t size = file.Size();
  data_.resize(static_cast<size_t>(size));
  file.ReadBuffer(data_.data(), size);
  position_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream file(fileName, fmCreate);
  file.WriteBuffer(data_.data(), Size());
  file.Close();
}

// --- TBytesStream ---

int64_t TBytesStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= size_) return 0;
  int64_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TBytesStream::Write(const void*, int64_t) { return 0; }

int64_t TBytesStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_;
  position_ = std::max<int64_t>(0, base + offset);
  return position_;
}

// --- TFileStream ---

TFileStream::TFileStream(const std::string& fileName, TFileMode mode, int64_t streamLimit)
    : fileName_(fileName), spoolLimit_(streamLimit) {
  if (mode == fmScratch) {
    OpenScratch();
    buffer_ = RawBuffer(kFileBufferSize);
    return;
  }
  if (mode == fmCreateNew || mode == fmReplace) {
    replacing_ = mode == fmReplace;
    OpenNew();
    buffer_ = RawBuffer(kFileBufferSize);
    return;
  }
  int flags = O_CLOEXEC;
  switch (mode) {
    // Opened without waiting, so that what it is shows first: a named pipe
    // then waits for its writer below, a folder fails.
    case fmOpenRead: flags |= O_RDONLY | O_NONBLOCK; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    case fmCreate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case fmCreateNew:
    case fmReplace:
    case fmScratch: break;
  }
  fd_ = ::open(fileName.c_str(), flags, 0666);
  if (fd_ < 0) {
    if (mode == fmCreate) throw EFCreateError(fileName, errno);
    throw EFOpenError(fileName, errno);
  }
  if (mode == fmOpenRead) {
    // Only plain files can be read as pictures; a folder opens on some
    // systems but cannot be read.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode) ||
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
      const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
      ::close(fd_);
      fd_ = -1;
      throw EFOpenError(fileName, error);
    }
    // A pipe or a device has no size to trust: what it holds shows only as
    // it is read.
    spooled_ = !S_ISREG(st.st_mode);
    overLimit_ = S_ISREG(st.st_mode) && st.st_size > spoolLimit_;
    if (S_ISFIFO(st.st_mode)) WaitForWriter();
  }
  buffer_ = RawBuffer(kFileBufferSize);
}

void TFileStream::WaitForWriter() {
  // A named pipe without a writer reads as empty, and a writer that comes
  // later then waits for a reader for ever. Until a writer has come the
  // pipe shows neither bytes nor a hang-up, so this waits for one; a writer
  // that came and went leaves a hang-up.
  pollfd watch{fd_, POLLIN, 0};
  while (::poll(&watch, 1, -1) < 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    throw EFOpenError(fileName_, error);
  }
}

void TFileStream::ReadToEnd() {
  if (!spooled_ || spoolEnded_) return;
  std::vector<uint8_t> chunk(kFileBufferSize);
  int64_t total = spoolSize_;
  for (;;) {
    const int64_t room = std::clamp<int64_t>(spoolLimit_ - total, 1, static_cast<int64_t>(chunk.size()));
    const ssize_t n = ::read(fd_, chunk.data(), static_cast<size_t>(room));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError(errno);
    if (n == 0) break;
    total += n;
    if (total > spoolLimit_) throw EStreamError("Stream is too large");
  }
  // Later reads find only what came before.
  spoolEnded_ = true;
}

void TFileStream::SpoolTo(int64_t end) {
  while (!spoolEnded_ && spoolSize_ < end) {
    const int64_t offset = spoolSize_ % kSpoolPiece;
    if (offset == 0) spool_.push_back(std::make_unique_for_overwrite<uint8_t[]>(kSpoolPiece));
    // At the limit one more byte tells an ending source from an endless one.
    const int64_t room = std::clamp<int64_t>(spoolLimit_ - spoolSize_, 1, kSpoolPiece - offset);
    const ssize_t n = ::read(fd_, spool_.back().get() + offset, static_cast<size_t>(room));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError(errno);
    if (n == 0) spoolEnded_ = true;
    spoolSize_ += n;
    if (spoolSize_ > spoolLimit_) throw EStreamError("Stream is too large");
  }
}

void TFileStream::OpenNew() {
  // Written without its name and named once complete, a file that a
  // failure, a crash or a signal interrupts never shows as a finished
  // one. A name already taken is refused now rather than at the end.
  if (!replacing_ && EntryExists(fileName_)) throw ENameTaken(fileName_);
  fd_ = OpenUnnamed(fileName_);
  if (fd_ >= 0) {
    unpublished_ = Unpublished::kUnnamed;
    return;
  }
  fd_ = OpenHidden(fileName_, hiddenName_);
  if (fd_ < 0) throw EFCreateError(fileName_, errno);
  unpublished_ = Unpublished::kHidden;
}

void TFileStream::OpenScratch() {
  const std::string folder = fileName_.empty() ? std::string(".") : fileName_;
#ifdef O_TMPFILE
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return;
#endif
  std::string name = folder + "/.picconv-XXXXXX";
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) throw EFCreateError(fileName_, errno);
  ::unlink(name.c_str());
}

TFileStream::~TFileStream() {
  if (unpublished_ == Unpublished::kNo && fd_ >= 0) {
    try {
      FlushWrite();
    } catch (...) {
      // A destructor cannot report; callers that care call Close first.
    }
  }
  // A new file without its name is dropped with what it holds.
  if (fd_ >= 0) ::close(fd_);
  if (unpublished_ == Unpublished::kHidden) ::unlink(hiddenName_.c_str());
}

void TFileStream::Close() { Publish(); }

void TFileStream::LinkHidden() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  const bool linked = MakeHidden(fileName_, hiddenName_, [&](const std::string& name) {
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  });
  if (!linked) throw EFCreateError(fileName_, errno);
  unpublished_ = Unpublished::kHidden;
}

void TFileStream::Publish() {
  if (fd_ < 0 && unpublished_ != Unpublished::kHidden) return;
  FlushWrite();
  // A link cannot replace a name; a rename can, in one step.
  if (replacing_ && unpublished_ == Unpublished::kUnnamed) LinkHidden();
  switch (unpublished_) {
    case Unpublished::kNo: break;
    case Unpublished::kUnnamed: {
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, fileName_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        ThrowCreateFailure(errno, fileName_);
      }
      unpublished_ = Unpublished::kNo;
      createdName_ = true;
      break;
    }
    case Unpublished::kHidden: {
      // Closed before it is named: a write that the file system refuses
      // only at the close leaves no name behind.
      try {
        if (fd_ >= 0) CloseDescriptor();
        if (!replacing_) {
          NameHiddenFile(hiddenName_, fileName_);
        } else if (::rename(hiddenName_.c_str(), fileName_.c_str()) != 0) {
          throw EFCreateError(fileName_, errno);
        }
      } catch (...) {
        ::unlink(hiddenName_.c_str());
        unpublished_ = Unpublished::kNo;
        throw;
      }
      unpublished_ = Unpublished::kNo;
      // A replaced name stood for someone's file: never ours to remove.
      createdName_ = !replacing_;
      return;
    }
  }
  CloseDescriptor();
}

void TFileStream::TakeDatesOf(const std::string& source) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) throw EFOpenError(source, errno);
  // Written out first: a later write would set the time again.
  FlushWrite();
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(fd_, times) != 0) throw EWriteError(errno);
}

void TFileStream::CloseDescriptor() {
  const int fd = fd_;
  fd_ = -1;
  // Some file systems (network ones, those with quotas) report a failed
  // write only here.
  if (::close(fd) != 0 && errno != EINTR) throw EWriteError(errno);
}

void TFileStream::DropReadBuffer() {
  if (!writing_ && bufferLen_ > 0) {
    // Put the file offset where the caller's position is.
    ::lseek(fd_, bufferStart_ + static_cast<int64_t>(bufferPos_), SEEK_SET);
  }
  if (!writing_) {
    bufferStart_ += static_cast<int64_t>(bufferPos_);
    bufferPos_ = bufferLen_ = 0;
  }
}

void TFileStream::FlushWrite() {
  if (!writing_) return;
  size_t done = 0;
  while (done < bufferLen_) {
    ssize_t n = ::write(fd_, buffer_.data() + done, bufferLen_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      writing_ = false;
      bufferLen_ = bufferPos_ = 0;
      throw EWriteError(n < 0 ? errno : ENOSPC);
    }
    done += static_cast<size_t>(n);
  }
  bufferStart_ += static_cast<int64_t>(bufferLen_);
  bufferLen_ = bufferPos_ = 0;
  writing_ = false;
}

void TFileStream::Flush() { FlushWrite(); }

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (spooled_) {
    SpoolTo(spoolPosition_ + count);
    auto* out = static_cast<uint8_t*>(buffer);
    const int64_t total = std::clamp<int64_t>(spoolSize_ - spoolPosition_, 0, count);
    for (int64_t done = 0; done < total;) {
      const int64_t offset = spoolPosition_ % kSpoolPiece;
      const int64_t n = std::min(total - done, kSpoolPiece - offset);
      std::memcpy(out + done, spool_[static_cast<size_t>(spoolPosition_ / kSpoolPiece)].get() + offset,
                  static_cast<size_t>(n));
      done += n;
      spoolPosition_ += n;
    }
    return total;
  }
  FlushWrite();
  if (overLimit_ && bufferStart_ + static_cast<int64_t>(bufferPos_) + count > spoolLimit_) {
    throw EStreamError("Stream is too large");
  }
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t total = 0;
  while (total < count) {
    if (bufferPos_ < bufferLen_) {
      size_t n = std::min<size_t>(bufferLen_ - bufferPos_, static_cast<size_t>(count - total));
      std::memcpy(out + total, buffer_.data() + bufferPos_, n);
      bufferPos_ += n;
      total += static_cast<int64_t>(n);
      continue;
    }
    bufferStart_ += static_cast<int64_t>(bufferLen_);
    bufferPos_ = bufferLen_ = 0;
    int64_t remaining = count - total;
    if (remaining >= static_cast<int64_t>(kDirectTransfer)) {
      // Large reads go straight to the caller's memory.
      ssize_t n = ::read(fd_, out + total, static_cast<size_t>(remaining));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EReadError(errno);  // a failing disk is not the end of the file
      if (n == 0) break;
      bufferStart_ += n;
      total += n;
      continue;
    }
    ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError(errno);
    if (n == 0) break;
    bufferLen_ = static_cast<size_t>(n);
  }
  return total;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (!writing_) {
    DropReadBuffer();
    writing_ = true;
    bufferLen_ = bufferPos_ = 0;
  }
  const auto* in = static_cast<const uint8_t*>(buffer);
  if (count >= static_cast<int64_t>(kDirectTransfer)) {
    // Rows and strips go from the caller's memory to the file: copying
    // them into the buffer first would cost a copy and, in a small run,
    // the first touch of the buffer's pages.
    FlushWrite();
    int64_t done = 0;
    while (done < count) {
      const ssize_t n = ::write(fd_, in + done, static_cast<size_t>(count - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw EWriteError(n < 0 ? errno : ENOSPC);
      done += n;
    }
    bufferStart_ += count;
    return count;
  }
  int64_t total = 0;
  while (total < count) {
    size_t room = buffer_.size() - bufferLen_;
    if (room == 0) {
      FlushWrite();
      writing_ = true;
      continue;
    }
    size_t n = std::min<size_t>(room, static_cast<size_t>(count - total));
    std::memcpy(buffer_.data() + bufferLen_, in + total, n);
    bufferLen_ += n;
    bufferPos_ = bufferLen_;
    total += static_cast<int64_t>(n);
  }
  return total;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (spooled_) {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? spoolPosition_ : Size();
    spoolPosition_ = std::max<int64_t>(0, base + offset);
    return spoolPosition_;
  }
  int64_t current = bufferStart_ + static_cast<int64_t>(bufferPos_);
  if (origin == soCurrent && offset == 0) return current;
  int64_t target;
  if (origin == soBeginning) {
    target = offset;
  } else if (origin == soCurrent) {
    target = current + offset;
  } else {
    target = Size() + offset;
  }
  target = std::max<int64_t>(0, target);
  if (!writing_ && target >= bufferStart_ && target <= bufferStart_ + static_cast<int64_t>(bufferLen_)) {
    bufferPos_ = static_cast<size_t>(target - bufferStart_);
    return target;
  }
  FlushWrite();
  bufferPos_ = bufferLen_ = 0;
  off_t result = ::lseek(fd_, target, SEEK_SET);
  bufferStart_ = result < 0 ? bufferStart_ : result;
  return bufferStart_;
}

int64_t TFileStream::Size() {
  if (spooled_) {
    SpoolTo(std::numeric_limits<int64_t>::max());
    return spoolSize_;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return 0;
  if (overLimit_) throw EStreamError("Stream is too large");
  int64_t size = st.st_size;
  if (writing_) size = std::max(size, bufferStart_ + static_cast<int64_t>(bufferLen_));
  return size;
}
