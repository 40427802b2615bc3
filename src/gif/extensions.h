#pragma once
// The extension blocks (introducer 0x21) that stand in front of an image,
// their kinds and the two registries that find a kind for a label byte or
// an application identifier.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gif/gif_format.h"
#include "gif/gif_item.h"
#include "platform/byte_order.h"

class TGIFExtension;
class TGIFSubImage;

// A kind of extension: its factory, and a look at the stream that may
// narrow it down to a more specific kind.
struct TGIFExtensionKind {
  const char* className;
  const char* description;  // as `info` names the kind: "graphic control"
  std::unique_ptr<TGIFExtension> (*create)(TGIFSubImage& frame);
  // self when the stream tells nothing more; null when the bytes that would
  // tell are missing. Reads from wherever the stream stands.
  const TGIFExtensionKind* (*refine)(const TGIFExtensionKind& self, TStream& stream);
};

// Eight identifier bytes and three authentication code bytes.
using TApplicationId = std::array<uint8_t, 11>;

// Label byte to kind. Searched from the last entry back, so a later entry
// for the same label wins.
class TExtensionList {
 public:
  void AddKind(uint8_t label, const TGIFExtensionKind& kind) { entries_.emplace_back(label, &kind); }
  const TGIFExtensionKind* KindForLabel(uint8_t label) const;

 private:
  std::vector<std::pair<uint8_t, const TGIFExtensionKind*>> entries_;
};

// Application identifier (all eleven bytes) to kind, searched likewise.
class TAppExtensionList {
 public:
  void AddApplicationKind(const TApplicationId& id, const TGIFExtensionKind& kind) { entries_.emplace_back(id, &kind); }
  const TGIFExtensionKind* KindForApplicationId(const TApplicationId& id) const;

 private:
  std::vector<std::pair<TApplicationId, const TGIFExtensionKind*>> entries_;
};

// The registries, built with their built-in entries on first use.
const TExtensionList& ExtensionKinds();
const TAppExtensionList& ApplicationKinds();

// A list of byte strings (text lines, raw sub-blocks), each kept behind its
// length as a base-128 number, end to end in chunks that never move once
// made: a run of one-byte sub-blocks costs about the bytes it took in the
// file, neither an allocation each nor the copies of a buffer that keeps
// growing. Walked in order; there is no indexing.
class TGIFStrings {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = const std::string_view&;

    const_iterator() = default;
    reference operator*() const { return current_; }
    pointer operator->() const { return &current_; }
    const_iterator& operator++() {
      offset_ = static_cast<size_t>(current_.data() + current_.size() - chunk_->data());
      Settle();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return chunk_ == other.chunk_ && offset_ == other.offset_; }

   private:
    friend class TGIFStrings;
    const_iterator(const std::string* chunk, const std::string* chunksEnd) : chunk_(chunk), chunksEnd_(chunksEnd) {
      Settle();
    }
    // Onto the next string, past the end of its chunk if need be.
    void Settle();

    const std::string* chunk_ = nullptr;
    const std::string* chunksEnd_ = nullptr;
    size_t offset_ = 0;  // of the current string's length in its chunk
    std::string_view current_;
  };
  using value_type = std::string_view;
  using size_type = size_t;

  TGIFStrings() = default;
  TGIFStrings(std::initializer_list<std::string_view> strings) { assign(strings.begin(), strings.end()); }
  TGIFStrings& operator=(std::initializer_list<std::string_view> strings) {
    assign(strings.begin(), strings.end());
    return *this;
  }
  template <class Iterator>
  void assign(Iterator first, Iterator last) {
    clear();
    for (; first != last; ++first) push_back(*first);
  }

  void push_back(std::string_view bytes);
  void clear() {
    chunks_.clear();
    count_ = 0;
    held_ = 0;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const_iterator begin() const { return {chunks_.data(), chunks_.data() + chunks_.size()}; }
  const_iterator end() const {
    const std::string* end = chunks_.data() + chunks_.size();
    return {end, end};
  }
  bool operator==(const TGIFStrings& other) const;

 private:
  std::vector<std::string> chunks_;
  size_t count_ = 0;
  size_t held_ = 0;  // bytes in all chunks
};

class TGIFExtension : public TGIFItem {
 public:
  explicit TGIFExtension(TGIFSubImage& frame);
  const char* ClassName() const override { return "TGIFExtension"; }

  TGIFSubImage& OwnerFrame() const { return frame_; }
  // Every extension makes its frame need GIF 89a.
  TFormatRevision RequiredVersion() const override { return fr89a; }
  virtual uint8_t ExtensionLabel() const = 0;
  virtual const TGIFExtensionKind& ExtensionKind() const = 0;
  // An extension of the same kind and content for frame (which the copy
  // links to, as a loaded one would); the caller appends it.
  virtual std::unique_ptr<TGIFExtension> CopyFor(TGIFSubImage& frame) const = 0;

  // Called with the stream just behind an introducer byte: the kind of the
  // extension there, or null. The stream is left where it was.
  static const TGIFExtensionKind* IdentifyKind(TStream& stream);
  static const TGIFExtensionKind* RefineKind(const TGIFExtensionKind& self, TStream& stream);

 protected:
  // 0x21 and the label: read and checked, or written.
  void ReadIntroducer(TStream& stream);
  void WriteIntroducer(TStream& stream) const;

 private:
  TGIFSubImage& frame_;
};

class TGIFGraphicControlExtension : public TGIFExtension {
 public:
  static const TGIFExtensionKind Kind;
  // Becomes the frame's control extension unless it already has one.
  explicit TGIFGraphicControlExtension(TGIFSubImage& frame);
  ~TGIFGraphicControlExtension() override;
  const char* ClassName() const override { return "TGIFGraphicControlExtension"; }
  uint8_t ExtensionLabel() const override { return gif::kGraphicControlLabel; }
  const TGIFExtensionKind& ExtensionKind() const override { return Kind; }
  std::unique_ptr<TGIFExtension> CopyFor(TGIFSubImage& frame) const override;

  bool UsesTransparency() const { return bytes_[1] & gif::kControlTransparent; }
  // Also sets the frame's transparency flag.
  void SetUsesTransparency(bool flag);
  int TransparentEntry() const { return bytes_[4]; }
  // An index outside a non-empty color table of the frame warns and stores 0.
  void SetTransparentEntry(int index);
  int DelayHundredths() const { return GetLE16(&bytes_[2]); }
  void SetDelayHundredths(uint16_t value);
  bool WaitsForInput() const { return bytes_[1] & gif::kControlUserInput; }
  int DisposalCode() const { return (bytes_[1] & gif::kControlDisposal) >> gif::kControlDisposalShift; }
  // The low three bits of value.
  void SetDisposalCode(int value);

  // Block size, flags, delay (2), transparent index, terminator; as read.
  const std::array<uint8_t, 6>& StoredBytes() const { return bytes_; }

  void SaveToStream(TStream& stream) override;
  // Six bytes; a short block keeps what arrived and warns.
  void LoadFromStream(TStream& stream) override;

 private:
  std::array<uint8_t, 6> bytes_{4, 0, 0, 0, 0, 0};
};

class TGIFTextExtension : public TGIFExtension {
 public:
  static const TGIFExtensionKind Kind;
  using TGIFExtension::TGIFExtension;
  const char* ClassName() const override { return "TGIFTextExtension"; }
  uint8_t ExtensionLabel() const override { return gif::kPlainTextLabel; }
  const TGIFExtensionKind& ExtensionKind() const override { return Kind; }
  std::unique_ptr<TGIFExtension> CopyFor(TGIFSubImage& frame) const override;

  // Block size, grid left, top, width, height (2 bytes each), cell width,
  // cell height, foreground index, background index; as read.
  std::array<uint8_t, 13>& StoredBytes() { return bytes_; }
  const std::array<uint8_t, 13>& StoredBytes() const { return bytes_; }
  TGIFStrings Lines;

  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;

 private:
  std::array<uint8_t, 13> bytes_{12};
};

class TGIFCommentExtension : public TGIFExtension {
 public:
  static const TGIFExtensionKind Kind;
  using TGIFExtension::TGIFExtension;
  const char* ClassName() const override { return "TGIFCommentExtension"; }
  uint8_t ExtensionLabel() const override { return gif::kCommentLabel; }
  const TGIFExtensionKind& ExtensionKind() const override { return Kind; }
  std::unique_ptr<TGIFExtension> CopyFor(TGIFSubImage& frame) const override;

  TGIFStrings Lines;

  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
};

// The kind of label 0xFF before the identifier is known. It has no payload
// of its own: reading one fails.
class TGIFApplicationExtension : public TGIFExtension {
 public:
  static const TGIFExtensionKind Kind;
  using TGIFExtension::TGIFExtension;
  const char* ClassName() const override { return "TGIFApplicationExtension"; }
  uint8_t ExtensionLabel() const override { return gif::kApplicationLabel; }
  const TGIFExtensionKind& ExtensionKind() const override { return Kind; }
  std::unique_ptr<TGIFExtension> CopyFor(TGIFSubImage& frame) const override;
  // Looks at the identifier block: a registered kind, the unknown kind, or
  // self when the block size is neither 10 nor 11.
  static const TGIFExtensionKind* RefineKind(const TGIFExtensionKind& self, TStream& stream);

  TApplicationId ApplicationId{};

  // A ten-byte identifier is written as eleven bytes ending in zero.
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;

 protected:
  // The sub-blocks after the identifier, terminator included.
  virtual void WritePayload(TStream& stream);
  virtual void ReadPayload(TStream& stream);
};

// An application extension nobody registered: its sub-blocks kept as they
// are and written back unchanged.
class TGIFUnknownAppExtension : public TGIFApplicationExtension {
 public:
  static const TGIFExtensionKind Kind;
  using TGIFApplicationExtension::TGIFApplicationExtension;
  const char* ClassName() const override { return "TGIFUnknownAppExtension"; }
  const TGIFExtensionKind& ExtensionKind() const override { return Kind; }
  std::unique_ptr<TGIFExtension> CopyFor(TGIFSubImage& frame) const override;

  // One string per sub-block; one longer than 255 bytes is written as
  // several.
  TGIFStrings RawBlocks;

 protected:
  void WritePayload(TStream& stream) override;
  void ReadPayload(TStream& stream) override;
};

// "NETSCAPE2.0" (and "ANIMEXTS1.0"): the loop count and the buffer size.
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
 public:
  static const TGIFExtensionKind Kind;
  explicit TGIFAppExtNSLoop(TGIFSubImage& frame);
  const char* ClassName() const override { return "TGIFAppExtNSLoop"; }
  const TGIFExtensionKind& ExtensionKind() const override { return Kind; }
  std::unique_ptr<TGIFExtension> CopyFor(TGIFSubImage& frame) const override;

  uint16_t LoopCount = 0;         // 0 plays forever
  uint32_t StreamBufferSize = 0;  // written only when not 0

 protected:
  void WritePayload(TStream& stream) override;
  void ReadPayload(TStream& stream) override;
};

// Text sub-blocks: every line cut into pieces of at most 255 bytes, then a
// 0x00. Reading makes every sub-block a line of its own, cut at a zero byte.
void WriteTextSubBlocks(TStream& stream, const TGIFStrings& lines);
void ReadTextSubBlocks(TStream& stream, TGIFStrings& lines);

// The extensions of one frame.
class TGIFExtensionList : public TGIFList<TGIFExtension> {
 public:
  using TGIFList<TGIFExtension>::TGIFList;
  const char* ClassName() const override { return "TGIFExtensionList"; }
  // Reads the run of extensions up to the byte that ends it (0x2C, 0x3B or
  // a stray byte, which warns) and leaves the stream on that byte.
  void LoadFromStream(TStream& stream, TGIFSubImage& frame);
};
