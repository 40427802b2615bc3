#include "gif/extensions.h"

#include <algorithm>
#include <cstring>

#include "gif/byte_order.h"
#include "gif/color_map.h"
#include "gif/sub_image.h"
#include "lzw/gif_stream.h"
#include "platform/stream.h"

namespace {

constexpr uint8_t kIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;

template <class T>
std::unique_ptr<TGIFExtension> Create(TGIFSubImage& frame) {
  return std::make_unique<T>(frame);
}

TApplicationId IdFromText(const char (&text)[12]) {
  TApplicationId id{};
  std::memcpy(id.data(), text, id.size());
  return id;
}

// Moves forward count bytes, but never past the end of the stream.
void SkipBytes(TStream& stream, int64_t count) {
  if (count <= 0) return;
  const int64_t position = stream.Position();
  stream.SetPosition(std::min(position + count, std::max(position, stream.Size())));
}

}  // namespace

const TGIFExtensionKind TGIFGraphicControlExtension::Kind = {
    "TGIFGraphicControlExtension", &Create<TGIFGraphicControlExtension>, &TGIFExtension::RefineKind};
const TGIFExtensionKind TGIFTextExtension::Kind = {"TGIFTextExtension", &Create<TGIFTextExtension>,
                                                   &TGIFExtension::RefineKind};
const TGIFExtensionKind TGIFCommentExtension::Kind = {"TGIFCommentExtension", &Create<TGIFCommentExtension>,
                                                      &TGIFExtension::RefineKind};
const TGIFExtensionKind TGIFApplicationExtension::Kind = {
    "TGIFApplicationExtension", &Create<TGIFApplicationExtension>, &TGIFApplicationExtension::RefineKind};
const TGIFExtensionKind TGIFUnknownAppExtension::Kind = {
    "TGIFUnknownAppExtension", &Create<TGIFUnknownAppExtension>, &TGIFApplicationExtension::RefineKind};
const TGIFExtensionKind TGIFAppExtNSLoop::Kind = {"TGIFAppExtNSLoop", &Create<TGIFAppExtNSLoop>,
                                                  &TGIFApplicationExtension::RefineKind};

// --- registries ---

const TGIFExtensionKind* TExtensionList::KindForLabel(uint8_t label) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->first == label) return it->second;
  }
  return nullptr;
}

const TGIFExtensionKind* TAppExtensionList::KindForApplicationId(const TApplicationId& id) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->first == id) return it->second;
  }
  return nullptr;
}

const TExtensionList& ExtensionKinds() {
  static const TExtensionList kinds = [] {
    TExtensionList list;
    list.AddKind(0x01, TGIFTextExtension::Kind);
    list.AddKind(0xF9, TGIFGraphicControlExtension::Kind);
    list.AddKind(0xFE, TGIFCommentExtension::Kind);
    list.AddKind(0xFF, TGIFApplicationExtension::Kind);
    return list;
  }();
  return kinds;
}

const TAppExtensionList& ApplicationKinds() {
  static const TAppExtensionList kinds = [] {
    TAppExtensionList list;
    list.AddApplicationKind(IdFromText("NETSCAPE2.0"), TGIFAppExtNSLoop::Kind);
    list.AddApplicationKind(IdFromText("ANIMEXTS1.0"), TGIFAppExtNSLoop::Kind);
    return list;
  }();
  return kinds;
}

// --- TGIFExtension ---

TGIFExtension::TGIFExtension(TGIFSubImage& frame) : TGIFItem(frame.Document()), frame_(frame) {}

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
  if (bytes[0] != kIntroducer) ThrowGIFError("Invalid extension introducer");
  if (bytes[1] != ExtensionLabel()) ThrowGIFError("Internal error: Extension Instance does not match Extension Label");
}

void TGIFExtension::WriteIntroducer(TStream& stream) const {
  const uint8_t bytes[2] = {kIntroducer, ExtensionLabel()};
  stream.WriteBuffer(bytes, 2);
}

// --- graphic control ---

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage& frame) : TGIFExtension(frame) {
  if (!frame.ControlExtension()) frame.controlExtension_ = this;
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
  TGIFSubImage& frame = OwnerFrame();
  if (UsesTransparency()) frame.hasTransparency_ = false;
  if (frame.ControlExtension() == this) frame.controlExtension_ = nullptr;
}

void TGIFGraphicControlExtension::SetUsesTransparency(bool flag) {
  OwnerFrame().hasTransparency_ = flag;
  if (flag) {
    bytes_[1] |= 0x01;
  } else {
    bytes_[1] &= static_cast<uint8_t>(~0x01);
  }
}

void TGIFGraphicControlExtension::SetTransparentEntry(int index) {
  const TGIFColorMap& table = OwnerFrame().EffectiveColorMap();
  if (table.EntryCount() > 0 && index >= table.EntryCount()) {
    ReportWarning(1, "Invalid color index");
    index = 0;
  }
  bytes_[4] = static_cast<uint8_t>(index);
}

void TGIFGraphicControlExtension::SetDelayHundredths(uint16_t value) { PutLE16(&bytes_[2], value); }

void TGIFGraphicControlExtension::SetDisposalCode(int value) {
  bytes_[1] = static_cast<uint8_t>((bytes_[1] & ~0x1C) | ((value & 0x07) << 2));
}

void TGIFGraphicControlExtension::SaveToStream(TStream& stream) {
  WriteIntroducer(stream);
  stream.WriteBuffer(bytes_.data(), static_cast<int64_t>(bytes_.size()));
}

void TGIFGraphicControlExtension::LoadFromStream(TStream& stream) {
  ReadIntroducer(stream);
  std::array<uint8_t, 6> read{};
  const int64_t count = stream.Read(read.data(), static_cast<int64_t>(read.size()));
  std::copy_n(read.begin(), std::max<int64_t>(count, 0), bytes_.begin());
  if (count < static_cast<int64_t>(read.size())) {
    ReportWarning(1, "Premature end of data");
    return;
  }
  if (UsesTransparency()) OwnerFrame().hasTransparency_ = true;
}

// --- plain text and comment ---

void TGIFTextExtension::SaveToStream(TStream& stream) {
  WriteIntroducer(stream);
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

void WriteTextSubBlocks(TStream& stream, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    for (size_t start = 0; start < line.size(); start += 255) {
      const size_t length = std::min<size_t>(255, line.size() - start);
      WriteOneByte(stream, static_cast<uint8_t>(length));
      stream.WriteBuffer(line.data() + start, static_cast<int64_t>(length));
    }
  }
  WriteOneByte(stream, 0);
}

void ReadTextSubBlocks(TStream& stream, std::vector<std::string>& lines) {
  lines.clear();
  char block[255];
  for (;;) {
    const int size = ReadOneByte(stream);
    if (size <= 0) return;
    ReadExactly(stream, block, size);
    lines.emplace_back(block, std::find(block, block + size, '\0'));
  }
}

// --- application extensions ---

const TGIFExtensionKind* TGIFApplicationExtension::RefineKind(const TGIFExtensionKind& self, TStream& stream) {
  const int64_t start = stream.Position();
  const int size = ReadOneByte(stream);
  if (size < 0) return nullptr;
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

void TGIFApplicationExtension::SaveToStream(TStream& stream) {
  WriteIntroducer(stream);
  WriteOneByte(stream, 11);
  stream.WriteBuffer(ApplicationId.data(), static_cast<int64_t>(ApplicationId.size()));
  WritePayload(stream);
}

void TGIFApplicationExtension::LoadFromStream(TStream& stream) {
  ReadIntroducer(stream);
  const int size = ReadOneByte(stream);
  if (size == 10) {
    ApplicationId.fill(0);
    ReadExactly(stream, ApplicationId.data(), 10);
  } else if (size < 10) {
    ThrowGIFError("Unsupported Application Extension block size");
  } else {
    ReadExactly(stream, ApplicationId.data(), 11);
    SkipBytes(stream, size - 11);
  }
  ReadPayload(stream);
}

// Only an identifier block of 12 bytes or more leaves the kind unrefined.
void TGIFApplicationExtension::ReadPayload(TStream&) {
  ThrowGIFError("Unsupported Application Extension block size");
}

void TGIFApplicationExtension::WritePayload(TStream& stream) { WriteOneByte(stream, 0); }

void TGIFBlock::WriteBlock(TStream& stream) const {
  WriteOneByte(stream, BlockLength());
  stream.WriteBuffer(bytes_.data(), static_cast<int64_t>(bytes_.size()));
}

void TGIFBlock::ReadBlock(TStream& stream) { ReadExactly(stream, bytes_.data(), static_cast<int64_t>(bytes_.size())); }

void TGIFUnknownAppExtension::WritePayload(TStream& stream) {
  for (const TGIFBlock& block : RawBlocks) block.WriteBlock(stream);
  WriteOneByte(stream, 0);
}

void TGIFUnknownAppExtension::ReadPayload(TStream& stream) {
  RawBlocks.clear();
  for (;;) {
    const int size = ReadOneByte(stream);
    if (size <= 0) return;
    TGIFBlock block(static_cast<uint8_t>(size));
    block.ReadBlock(stream);
    RawBlocks.push_back(std::move(block));
  }
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage& frame) : TGIFApplicationExtension(frame) {
  ApplicationId = IdFromText("NETSCAPE2.0");
}

void TGIFAppExtNSLoop::WritePayload(TStream& stream) {
  uint8_t loop[4] = {3, 1};
  PutLE16(loop + 2, LoopCount);
  stream.WriteBuffer(loop, 4);
  if (StreamBufferSize != 0) {
    uint8_t buffer[6] = {5, 2};
    PutLE32(buffer + 2, StreamBufferSize);
    stream.WriteBuffer(buffer, 6);
  }
  WriteOneByte(stream, 0);
}

void TGIFAppExtNSLoop::ReadPayload(TStream& stream) {
  for (;;) {
    int left = ReadOneByte(stream);
    if (left <= 0) return;
    const int number = ReadOneByte(stream);
    if (number < 0) return;
    --left;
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
      default:
        break;
    }
    SkipBytes(stream, left);
  }
}

// --- the run of extensions in front of an image ---

void TGIFExtensionList::LoadFromStream(TStream& stream, TGIFSubImage& frame) {
  int byte = ReadOneByte(stream);
  if (byte < 0) return;
  while (byte != kImageSeparator && byte != kTrailer) {
    if (byte != kIntroducer) {
      ReportWarning(1, "Invalid extension introducer");
      break;
    }
    const TGIFExtensionKind* kind = TGIFExtension::IdentifyKind(stream);
    if (!kind) ThrowGIFError("Unknown extension type");
    stream.Seek(-1, soCurrent);
    std::unique_ptr<TGIFExtension> extension = kind->create(frame);
    extension->LoadFromStream(stream);
    Append(std::move(extension));
    byte = ReadOneByte(stream);
    if (byte < 0) return;
  }
  stream.Seek(-1, soCurrent);
}
