/*
 * Reads, writes, copies and identifies the extension blocks that stand in front of a GIF image.
 * Loading runs from TGIFExtensionList::LoadFromStream: it reads an introducer, has IdentifyKind
 * find the kind through the two registries, steps back onto the introducer, creates the object and
 * lets it load itself. Application extensions handle the identifier in common code and leave the
 * sub-blocks to virtual payload methods. Text and raw data go through one pair of sub-block
 * routines into TGIFStrings. A graphic control extension also shares state with its frame, which
 * keeps a pointer to it and a transparency flag.
 */
#include "gif/extensions.h"

#include <algorithm>
#include <cstring>

#include "gif/color_map.h"
#include "gif/sub_image.h"
#include "lzw/gif_stream.h"
#include "platform/stream.h"

namespace {

// One instantiation per class serves as the plain function pointer in its Kind. Constructing a
// graphic control extension already links it to the frame, before any list owns it.
template <class T>
std::unique_ptr<TGIFExtension> Create(TGIFSubImage& frame) {
  return std::make_unique<T>(frame);
}

// The array bound admits only literals of exactly eleven characters plus their closing zero, which
// the copy leaves out; a literal of another length does not compile.
TApplicationId IdFromText(const char (&text)[12]) {
  TApplicationId id{};
  std::memcpy(id.data(), text, id.size());
  return id;
}

// Moves forward count bytes, but never past the end of the stream.
void SkipBytes(TStream& stream, int64_t count) {
  if (count <= 0) return;
  const int64_t position = stream.Position();
  // With 100 bytes in the stream, skipping 20 from 90 stops at 100. The inner max keeps a position
  // already beyond the end where it is, so a skip never moves backwards.
  stream.SetPosition(std::min(position + count, std::max(position, stream.Size())));
}

}  // namespace

// Kinds are registered and compared by address, so each class has this one object and nothing
// should copy it.
const TGIFExtensionKind TGIFGraphicControlExtension::Kind = {
    "TGIFGraphicControlExtension", "graphic control", &Create<TGIFGraphicControlExtension>, &TGIFExtension::RefineKind};
const TGIFExtensionKind TGIFTextExtension::Kind = {"TGIFTextExtension", "plain text", &Create<TGIFTextExtension>,
                                                   &TGIFExtension::RefineKind};
const TGIFExtensionKind TGIFCommentExtension::Kind = {"TGIFCommentExtension", "comment", &Create<TGIFCommentExtension>,
                                                      &TGIFExtension::RefineKind};
const TGIFExtensionKind TGIFApplicationExtension::Kind = {"TGIFApplicationExtension", "application",
                                                          &Create<TGIFApplicationExtension>,
                                                          &TGIFApplicationExtension::RefineKind};
const TGIFExtensionKind TGIFUnknownAppExtension::Kind = {
    "TGIFUnknownAppExtension", "application", &Create<TGIFUnknownAppExtension>, &TGIFApplicationExtension::RefineKind};
const TGIFExtensionKind TGIFAppExtNSLoop::Kind = {"TGIFAppExtNSLoop", "application", &Create<TGIFAppExtNSLoop>,
                                                  &TGIFApplicationExtension::RefineKind};

// --- byte strings ---

void TGIFStrings::push_back(std::string_view bytes) {
  // Ten groups of seven bits are enough for a 64-bit length.
  char length[10];
  size_t lengthSize = 0;
  size_t rest = bytes.size();
  // Low group first, with the top bit set while more follow: a length of 300 is stored as 0xAC
  // 0x02. A length of 0 still takes one byte, so empty strings are kept and counted.
  do {
    const auto low = static_cast<uint8_t>(rest & 0x7F);
    rest >>= 7;
    length[lengthSize++] = static_cast<char>(rest ? low | 0x80 : low);
  } while (rest);
  const size_t need = lengthSize + bytes.size();
  // The length and its bytes must both fit in the spare capacity, so the append below never makes
  // a chunk reallocate.
  if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < need) {
    // Chunks grow with what is held, up to a size past which one more costs
    // little; a string never straddles two. The first one is small enough to
    // live inside its std::string, as a short comment's bytes do.
    constexpr size_t kLargestChunk = 64 * 1024;
    std::string chunk;
    // With 1000 bytes held and 20 needed, the new chunk reserves 1000; a string larger than the
    // limit gets a chunk of its own size.
    chunk.reserve(std::max(need, std::min(held_, kLargestChunk)));
    chunks_.push_back(std::move(chunk));
  }
  chunks_.back().append(length, lengthSize).append(bytes);
  held_ += need;
  ++count_;
}

// The counts must be compared first, since std::equal takes it that the other list is at least as
// long. Only the strings matter, not how they are spread over chunks.
bool TGIFStrings::operator==(const TGIFStrings& other) const {
  return count_ == other.count_ && std::equal(begin(), end(), other.begin());
}

// Decodes the length at offset_ and points current_ at the bytes behind it. offset_ stays on the
// length; operator++ finds the next one from the end of current_.
void TGIFStrings::const_iterator::Settle() {
  while (chunk_ != chunksEnd_ && offset_ == chunk_->size()) {
    ++chunk_;
    // Besides starting the next chunk, this zero makes an iterator that has run off the last chunk
    // equal to end(), whose offset is also 0.
    offset_ = 0;
  }
  if (chunk_ == chunksEnd_) {
    current_ = {};
    return;
  }
  const char* at = chunk_->data() + offset_;
  size_t length = 0;
  int shift = 0;
  uint8_t byte;
  do {
    byte = static_cast<uint8_t>(*at++);
    // Undoes the packing of push_back: 0xAC gives 44, then 0x02 shifted by 7 adds 256, which makes
    // 300.
    length |= size_t{byte & 0x7Fu} << shift;
    shift += 7;
  } while (byte & 0x80);
  current_ = {at, length};
}

// --- registries ---

const TGIFExtensionKind* TExtensionList::KindForLabel(uint8_t label) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->first == label) return it->second;
  }
  // Null travels through IdentifyKind to TGIFExtensionList::LoadFromStream, which throws on it.
  return nullptr;
}

const TGIFExtensionKind* TAppExtensionList::KindForApplicationId(const TApplicationId& id) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->first == id) return it->second;
  }
  // Null is no failure here: RefineKind answers it with the unknown kind.
  return nullptr;
}

const TExtensionList& ExtensionKinds() {
  static const TExtensionList kinds = [] {
    TExtensionList list;
    list.AddKind(gif::kPlainTextLabel, TGIFTextExtension::Kind);
    list.AddKind(gif::kGraphicControlLabel, TGIFGraphicControlExtension::Kind);
    list.AddKind(gif::kCommentLabel, TGIFCommentExtension::Kind);
    list.AddKind(gif::kApplicationLabel, TGIFApplicationExtension::Kind);
    return list;
  }();
  return kinds;
}

const TAppExtensionList& ApplicationKinds() {
  static const TAppExtensionList kinds = [] {
    TAppExtensionList list;
    list.AddApplicationKind(IdFromText("NETSCAPE2.0"), TGIFAppExtNSLoop::Kind);
    // Both identifiers lead to the same class. Loading replaces the identifier set by the
    // constructor, so such a block is written back under the name it came with.
    list.AddApplicationKind(IdFromText("ANIMEXTS1.0"), TGIFAppExtNSLoop::Kind);
    return list;
  }();
  return kinds;
}

// --- TGIFExtension ---

TGIFExtension::TGIFExtension(TGIFSubImage& frame) : TGIFItem(frame.Document()), frame_(frame) {}

// Refines until a kind returns itself. For a NETSCAPE2.0 block the label gives the application
// kind, the first refinement reads size 11 and the identifier and gives the loop kind, and the
// second meets the sub-block size 3 and changes nothing.
const TGIFExtensionKind* TGIFExtension::IdentifyKind(TStream& stream) {
  const int64_t start = stream.Position();
  const int label = ReadOneByte(stream);
  const TGIFExtensionKind* kind = label < 0 ? nullptr : ExtensionKinds().KindForLabel(static_cast<uint8_t>(label));
  while (kind) {
    const TGIFExtensionKind* refined = kind->refine(*kind, stream);
    if (refined == kind) break;
    kind = refined;
  }
  stream.SetPosition(start);
  return kind;
}

const TGIFExtensionKind* TGIFExtension::RefineKind(const TGIFExtensionKind& self, TStream&) { return &self; }

void TGIFExtension::ReadIntroducer(TStream& stream) {
  uint8_t bytes[2];
  ReadExactly(stream, bytes, 2);
  if (bytes[0] != gif::kExtensionIntroducer) ThrowGIFError("Invalid extension introducer");
  // The object was chosen from this same label, so a mismatch means that LoadFromStream was called
  // on an object of the wrong class.
  if (bytes[1] != ExtensionLabel()) ThrowGIFError("Internal error: Extension Instance does not match Extension Label");
}

void TGIFExtension::WriteIntroducer(TStream& stream) const {
  const uint8_t bytes[2] = {gif::kExtensionIntroducer, ExtensionLabel()};
  stream.WriteBuffer(bytes, 2);
}

// --- graphic control ---

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage& frame) : TGIFExtension(frame) {
  // Later control blocks of the same frame are still loaded and listed, but the frame goes on
  // pointing at the first.
  if (!frame.ControlExtension()) frame.controlExtension_ = this;
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
  TGIFSubImage& frame = OwnerFrame();
  if (UsesTransparency()) frame.hasTransparency_ = false;
  // Clears the link only if it is this object's own, so that destroying a second control block
  // does not detach the first. The frame must still exist at this point.
  if (frame.ControlExtension() == this) frame.controlExtension_ = nullptr;
}

std::unique_ptr<TGIFExtension> TGIFGraphicControlExtension::CopyFor(TGIFSubImage& frame) const {
  // The constructor has already made the copy the frame's control extension if it had none.
  auto copy = std::make_unique<TGIFGraphicControlExtension>(frame);
  copy->bytes_ = bytes_;
  // As loading would: the copy's transparency bit makes its frame transparent.
  if (copy->UsesTransparency()) frame.hasTransparency_ = true;
  return copy;
}

void TGIFGraphicControlExtension::SetUsesTransparency(bool flag) {
  OwnerFrame().hasTransparency_ = flag;
  if (flag) {
    bytes_[1] |= gif::kControlTransparent;
  } else {
    bytes_[1] &= static_cast<uint8_t>(~gif::kControlTransparent);
  }
}

void TGIFGraphicControlExtension::SetTransparentEntry(int index) {
  const TGIFColorMap& table = OwnerFrame().EffectiveColorMap();
  // An empty table gives no range to check against, so the index is then stored without a warning.
  if (table.EntryCount() > 0 && index >= table.EntryCount()) {
    ReportWarning(1, "Invalid color index");
    index = 0;
  }
  bytes_[4] = static_cast<uint8_t>(index);
}

void TGIFGraphicControlExtension::SetDelayHundredths(uint16_t value) { PutLE16(&bytes_[2], value); }

void TGIFGraphicControlExtension::SetDisposalCode(int value) {
  // Masking after the shift keeps surplus bits of value out of the neighboring flags: 9 is stored
  // as 1.
  bytes_[1] = static_cast<uint8_t>((bytes_[1] & ~gif::kControlDisposal) |
                                   ((value << gif::kControlDisposalShift) & gif::kControlDisposal));
}

void TGIFGraphicControlExtension::SaveToStream(TStream& stream) {
  WriteIntroducer(stream);
  // The stored bytes include the block size and the terminator, so nothing needs to be added
  // around them.
  stream.WriteBuffer(bytes_.data(), static_cast<int64_t>(bytes_.size()));
}

void TGIFGraphicControlExtension::LoadFromStream(TStream& stream) {
  ReadIntroducer(stream);
  std::array<uint8_t, 6> read{};
  const int64_t count = stream.Read(read.data(), static_cast<int64_t>(read.size()));
  // Only the bytes that arrived are replaced: after 3 of 6, the last three keep what they held,
  // zeros in a new object. The max turns a negative count into no copy at all.
  std::copy_n(read.begin(), std::max<int64_t>(count, 0), bytes_.begin());
  if (count < static_cast<int64_t>(read.size())) {
    ReportWarning(1, "Premature end of data");
    return;
  }
  if (UsesTransparency()) OwnerFrame().hasTransparency_ = true;
}

// --- plain text and comment ---

std::unique_ptr<TGIFExtension> TGIFTextExtension::CopyFor(TGIFSubImage& frame) const {
  auto copy = std::make_unique<TGIFTextExtension>(frame);
  copy->bytes_ = bytes_;
  copy->Lines = Lines;
  return copy;
}

std::unique_ptr<TGIFExtension> TGIFCommentExtension::CopyFor(TGIFSubImage& frame) const {
  auto copy = std::make_unique<TGIFCommentExtension>(frame);
  copy->Lines = Lines;
  return copy;
}

void TGIFTextExtension::SaveToStream(TStream& stream) {
  WriteIntroducer(stream);
  // The first stored byte is the block size, so none is written separately.
  stream.WriteBuffer(bytes_.data(), static_cast<int64_t>(bytes_.size()));
  WriteTextSubBlocks(stream, Lines);
}

void TGIFTextExtension::LoadFromStream(TStream& stream) {
  ReadIntroducer(stream);
  ReadExactly(stream, bytes_.data(), static_cast<int64_t>(bytes_.size()));
  ReadTextSubBlocks(stream, Lines);
}

void TGIFCommentExtension::SaveToStream(TStream& stream) {
  WriteIntroducer(stream);
  WriteTextSubBlocks(stream, Lines);
}

void TGIFCommentExtension::LoadFromStream(TStream& stream) {
  ReadIntroducer(stream);
  ReadTextSubBlocks(stream, Lines);
}

namespace {

// Every string cut into sub-blocks of at most 255 bytes, gathered so that a
// run of tiny ones is not one write each; then the terminator.
void WriteSubBlocks(TStream& stream, const TGIFStrings& strings) {
  std::vector<uint8_t> out;
  for (std::string_view bytes : strings) {
    // 600 bytes become sub-blocks of 255, 255 and 90. An empty string writes nothing, as it must:
    // a length byte of 0 would be taken for the terminator and end the block early.
    for (size_t start = 0; start < bytes.size(); start += gif::kMaxSubBlockSize) {
      const size_t length = std::min<size_t>(gif::kMaxSubBlockSize, bytes.size() - start);
      out.push_back(static_cast<uint8_t>(length));
      out.insert(out.end(), bytes.data() + start, bytes.data() + start + length);
    }
    // Checked after each whole string, so the buffer can outgrow this limit by the length of one
    // string.
    if (out.size() >= 65536) {
      stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
      out.clear();
    }
  }
  out.push_back(gif::kBlockTerminator);
  stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

// Sub-blocks up to the terminator or the end of the stream, each a string
// of its own; cutAtZero keeps only the bytes before a zero byte.
void ReadSubBlocks(TStream& stream, TGIFStrings& strings, bool cutAtZero) {
  // Loading into an object that already has strings replaces them.
  strings.clear();
  char block[gif::kMaxSubBlockSize];
  for (;;) {
    const int size = ReadOneByte(stream);
    // Zero is the terminator and a negative value the end of the stream; both end the list without
    // an error.
    if (size <= 0) break;
    ReadExactly(stream, block, size);
    // In text, the bytes "ab", 0, "cd" give "ab", and a sub-block that starts with 0 gives an
    // empty line. Raw blocks are binary and keep their zeros.
    const char* end = cutAtZero ? std::find(block, block + size, '\0') : block + size;
    strings.push_back({block, static_cast<size_t>(end - block)});
  }
}

}  // namespace

void WriteTextSubBlocks(TStream& stream, const TGIFStrings& lines) { WriteSubBlocks(stream, lines); }

void ReadTextSubBlocks(TStream& stream, TGIFStrings& lines) { ReadSubBlocks(stream, lines, true); }

// --- application extensions ---

const TGIFExtensionKind* TGIFApplicationExtension::RefineKind(const TGIFExtensionKind& self, TStream& stream) {
  // Expects the stream just behind the label, at the identifier's size byte. IdentifyKind restores
  // the position in the end, so the paths that return a kind need not rewind.
  const int64_t start = stream.Position();
  const int size = ReadOneByte(stream);
  if (size < 0) return nullptr;
  // The registry is keyed by eleven bytes, so a ten-byte identifier goes to the unknown kind
  // without a search.
  if (size == 10) {
    uint8_t id[10];
    if (stream.Read(id, 10) < 10) return nullptr;
    return &TGIFUnknownAppExtension::Kind;
  }
  if (size == 11) {
    TApplicationId id{};
    if (stream.Read(id.data(), 11) == 11) {
      const TGIFExtensionKind* kind = ApplicationKinds().KindForApplicationId(id);
      return kind ? kind : &TGIFUnknownAppExtension::Kind;
    }
  }
  stream.SetPosition(start);
  return &self;
}

// Writes the part common to all application extensions; the virtual WritePayload must add the
// sub-blocks and their terminator.
void TGIFApplicationExtension::SaveToStream(TStream& stream) {
  WriteIntroducer(stream);
  WriteOneByte(stream, static_cast<uint8_t>(ApplicationId.size()));
  stream.WriteBuffer(ApplicationId.data(), static_cast<int64_t>(ApplicationId.size()));
  WritePayload(stream);
}

void TGIFApplicationExtension::LoadFromStream(TStream& stream) {
  ReadIntroducer(stream);
  const int size = ReadOneByte(stream);
  if (size == 10) {
    // Clears the eleventh byte, which a ten-byte identifier does not fill.
    ApplicationId.fill(0);
    ReadExactly(stream, ApplicationId.data(), 10);
  } else if (size < 10) {
    ThrowGIFError("Unsupported Application Extension block size");
  } else {
    ReadExactly(stream, ApplicationId.data(), 11);
    // Of a 14-byte block the first 11 bytes are kept and 3 are skipped, which leaves the stream at
    // the first sub-block for ReadPayload.
    SkipBytes(stream, size - 11);
  }
  ReadPayload(stream);
}

// Only an identifier block of 12 bytes or more leaves the kind unrefined.
void TGIFApplicationExtension::ReadPayload(TStream&) { ThrowGIFError("Unsupported Application Extension block size"); }

void TGIFApplicationExtension::WritePayload(TStream& stream) { WriteOneByte(stream, gif::kBlockTerminator); }

std::unique_ptr<TGIFExtension> TGIFApplicationExtension::CopyFor(TGIFSubImage& frame) const {
  auto copy = std::make_unique<TGIFApplicationExtension>(frame);
  copy->ApplicationId = ApplicationId;
  return copy;
}

std::unique_ptr<TGIFExtension> TGIFUnknownAppExtension::CopyFor(TGIFSubImage& frame) const {
  auto copy = std::make_unique<TGIFUnknownAppExtension>(frame);
  copy->ApplicationId = ApplicationId;
  copy->RawBlocks = RawBlocks;
  return copy;
}

void TGIFUnknownAppExtension::WritePayload(TStream& stream) { WriteSubBlocks(stream, RawBlocks); }

void TGIFUnknownAppExtension::ReadPayload(TStream& stream) { ReadSubBlocks(stream, RawBlocks, false); }

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage& frame) : TGIFApplicationExtension(frame) {
  // A loop extension made in code can thus be saved without setting the identifier first.
  ApplicationId = IdFromText("NETSCAPE2.0");
}

std::unique_ptr<TGIFExtension> TGIFAppExtNSLoop::CopyFor(TGIFSubImage& frame) const {
  auto copy = std::make_unique<TGIFAppExtNSLoop>(frame);
  copy->ApplicationId = ApplicationId;
  copy->LoopCount = LoopCount;
  copy->StreamBufferSize = StreamBufferSize;
  return copy;
}

void TGIFAppExtNSLoop::WritePayload(TStream& stream) {
  // Size 3, sub-block number 1, then the count with its low byte first: a LoopCount of 5 gives 03
  // 01 05 00.
  uint8_t loop[4] = {3, 1};
  PutLE16(loop + 2, LoopCount);
  stream.WriteBuffer(loop, 4);
  if (StreamBufferSize != 0) {
    // Size 5, number 2, then four bytes, low byte first: 4096 gives 05 02 00 10 00 00.
    uint8_t buffer[6] = {5, 2};
    PutLE32(buffer + 2, StreamBufferSize);
    stream.WriteBuffer(buffer, 6);
  }
  WriteOneByte(stream, gif::kBlockTerminator);
}

void TGIFAppExtNSLoop::ReadPayload(TStream& stream) {
  for (;;) {
    int left = ReadOneByte(stream);
    if (left <= 0) return;
    const int number = ReadOneByte(stream);
    if (number < 0) return;
    // The size counts the number byte too, so left is now what remains behind it.
    --left;
    // Only the low three bits choose the meaning: 0x41 is read as 1.
    switch (number & 0x07) {
      case 1: {
        if (left < 2) ThrowGIFError("Invalid GIF data");
        uint8_t bytes[2];
        ReadExactly(stream, bytes, 2);
        LoopCount = GetLE16(bytes);
        left -= 2;
        break;
      }
      case 2: {
        if (left < 4) ThrowGIFError("Invalid GIF data");
        uint8_t bytes[4];
        ReadExactly(stream, bytes, 4);
        StreamBufferSize = GetLE32(bytes);
        left -= 4;
        break;
      }
      default: break;
    }
    // Lands on the next size byte whatever the case used: a loop sub-block of size 5 has 2 bytes
    // left over, and one with an unhandled number is skipped whole.
    SkipBytes(stream, left);
  }
}

// --- the run of extensions in front of an image ---

void TGIFExtensionList::LoadFromStream(TStream& stream, TGIFSubImage& frame) {
  int byte = ReadOneByte(stream);
  // At the end of the stream no byte was taken, so the step back after the loop must not happen.
  if (byte < 0) return;
  while (byte != gif::kImageSeparator && byte != gif::kTrailer) {
    if (byte != gif::kExtensionIntroducer) {
      ReportWarning(1, "Invalid extension introducer");
      break;
    }
    const TGIFExtensionKind* kind = TGIFExtension::IdentifyKind(stream);
    if (!kind) ThrowGIFError("Unknown extension type");
    // IdentifyKind leaves the stream on the label; one step back puts it on the introducer, which
    // ReadIntroducer reads again.
    stream.Seek(-1, soCurrent);
    std::unique_ptr<TGIFExtension> extension = kind->create(frame);
    extension->LoadFromStream(stream);
    // Appended only once loaded. If loading throws, the extension is destroyed here, and a graphic
    // control block unlinks itself from the frame.
    Append(std::move(extension));
    byte = ReadOneByte(stream);
    if (byte < 0) return;
  }
  stream.Seek(-1, soCurrent);
}
