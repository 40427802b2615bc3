#pragma once
// Bytes that are written before they are read: taken from the allocator as
// they come, never set to zero first (which would touch every page of a
// buffer that its first write touches again).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class RawBuffer {
 public:
  RawBuffer() = default;
  explicit RawBuffer(size_t size) : bytes_(std::make_unique_for_overwrite<uint8_t[]>(size)), size_(size) {}
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
};

// Asks the system to back the whole 2 MiB pages inside the block with huge
// pages (one fault each instead of 512); a refusal changes nothing.
void AdviseHugePages(void* block, size_t size);

// A vector of size zero bytes for a whole picture, whose pages come from
// the system in huge pages where it offers them (2 MiB a fault instead of
// 4 KiB), so that setting them is not paced by faults. The bytes are those
// of std::vector<uint8_t>(size).
std::vector<uint8_t> PictureBytes(size_t size);
