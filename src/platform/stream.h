#pragma once
// Byte streams: the abstract stream, a growable memory stream and a file stream.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/raw_buffer.h"

enum TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;

  // Reads up to count bytes; returns how many arrived (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to count bytes; returns how many were taken.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  virtual int64_t Size();

  // Read or write exactly count bytes, or raise EReadError ("Stream read
  // error") / EWriteError ("Stream write error").
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);

  // Copies count bytes from source (the whole source from its start when
  // count is 0); returns the number copied.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// Everything from the stream's position to its end, for readers that take
// a whole encoded picture at once. A stream whose size is no promise is
// read until it gives nothing more.
std::vector<uint8_t> RemainingBytes(TStream& stream);

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }

  void SetSize(int64_t size);
  void Clear();
  const std::vector<uint8_t>& Bytes() const { return data_; }
  std::vector<uint8_t>& Bytes() { return data_; }
  const uint8_t* Memory() const { return data_.data(); }

  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

// A read-only view over bytes owned by someone else (no copy).
class TBytesStream : public TStream {
 public:
  TBytesStream(const uint8_t* data, int64_t size) : data_(data), size_(size) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t position_ = 0;
};

enum TFileMode : uint8_t {
  fmOpenRead,       // read; other programs may read but not write
  fmCreate,         // create or truncate, then write
  fmCreateNew,      // a file that must not exist yet, which gets its name
                    // only when it is published (Publish or Close)
  fmOpenReadWrite,  // read and write an existing file
  fmReplace,        // as fmCreateNew, but published over a file of that
                    // name (renamed over it whole: the old file stays as
                    // it was until the new one is complete)
  fmScratch         // read and write a file without a name in the folder
                    // fileName names, gone with the stream however the
                    // process ends (where the system cannot make one
                    // without a name, a name of its own removed at once)
};

class TFileStream : public TStream {
 public:
  // The most a source that is no plain file (a pipe, a device) may hold:
  // as much as any reader takes of a picture (a bitmap's rows, 1 GiB, with
  // room for headers and tables).
  static constexpr int64_t kStreamSourceLimit = (int64_t{1} << 30) + (int64_t{16} << 20);

  // Raises EFOpenError or EFCreateError with fileName as given; for
  // fmCreateNew, ENameTaken when fileName is taken already. A source that
  // is no plain file is read as it comes and kept, so that it can be
  // sought and measured as a file; a named pipe waits for its writer, as
  // any reader of one does. A source, plain file or not, that holds more
  // than streamLimit bytes fails with EStreamError "Stream is too large"
  // when a reader measures it or asks for more.
  TFileStream(const std::string& fileName, TFileMode mode, int64_t streamLimit = kStreamSourceLimit);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;

  // Writes out what is buffered; raises EWriteError when the disk refuses.
  void Flush();
  // A source that is no plain file: reads what no reader took up to its
  // end and drops it, so that its writer is never left waiting and a
  // source longer than the limit fails. Raises as reading does; nothing
  // for a plain file.
  void ReadToEnd();
  // Flushes and closes the file; raises EWriteError when either fails.
  // Reading or writing afterwards is not allowed. A stream destroyed
  // without Close still flushes and closes, but cannot report a failure.
  // A new file (fmCreateNew) is published here.
  void Close();
  // A new file: flushes it and gives it its name, which it did not have
  // while it was written (it was unnamed, or under a hidden temporary name
  // in the same folder). Raises ENameTaken when the name has been taken
  // meanwhile (that file stays as it is and this one is dropped),
  // EFCreateError or EWriteError when the file system refuses. Destroyed
  // unpublished, a new file is gone and leaves nothing behind.
  void Publish();
  // Flushes, then gives the file the access and modification times of the
  // file named source, as touch -r does. Raises EFOpenError when source
  // cannot be looked at, EWriteError when the times cannot be set.
  void TakeDatesOf(const std::string& source);
  const std::string& FileName() const { return fileName_; }
  // True when FileName is a file this stream created: a name that stands
  // for nothing of anyone else's, to be removed if what it holds is no good.
  bool CreatedName() const { return createdName_; }

 private:
  // A new file without a name gets a hidden one beside fileName.
  void LinkHidden();
  // How a new file waits for its name.
  enum class Unpublished : uint8_t { kNo, kUnnamed, kHidden };
  std::string fileName_;
  std::string hiddenName_;  // kHidden: the temporary name it is written under
  int fd_ = -1;
  Unpublished unpublished_ = Unpublished::kNo;
  bool replacing_ = false;    // fmReplace
  bool createdName_ = false;  // fileName_ names the file this stream created
  bool writing_ = false;
  // Small reads and writes (GIF sub-blocks, single bytes) go through this
  // buffer instead of a system call each.
  RawBuffer buffer_;
  int64_t bufferStart_ = 0;  // file offset of buffer_[0]
  size_t bufferPos_ = 0;     // current position inside the buffer
  size_t bufferLen_ = 0;     // valid bytes (reading) or bytes to write
  // A source that is no plain file: what has come of it so far.
  bool spooled_ = false;
  bool overLimit_ = false;  // a plain file larger than spoolLimit_
  bool spoolEnded_ = false;
  int64_t spoolLimit_ = 0;
  int64_t spoolPosition_ = 0;
  int64_t spoolSize_ = 0;
  // In pieces of a fixed size: growing never copies what came before.
  std::vector<std::unique_ptr<uint8_t[]>> spool_;
  void SpoolTo(int64_t end);
  void WaitForWriter();
  void OpenNew();
  void OpenScratch();
  void NameHidden();
  void CloseDescriptor();
  void FlushWrite();
  void DropReadBuffer();
};
