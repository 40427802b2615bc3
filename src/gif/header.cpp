/*
 * Reads and writes the two ends of a GIF stream: the signature, screen descriptor and global color
 * table at the front, and the single trailer byte at the back. Loaded descriptor flags are kept as
 * read, but saving computes them afresh from the document's current tables, so the flags and the
 * table written after them agree.
 */
#include "gif/header.h"

#include <cctype>

#include "gif/gif_format.h"
#include "gif/gif_image.h"
#include "lzw/gif_stream.h"
#include "platform/byte_order.h"
#include "platform/stream.h"

// Needs three readable bytes. Case is ignored and the version behind them is not looked at.
bool IsGIFSignature(const uint8_t* bytes) {
  return std::toupper(bytes[0]) == 'G' && std::toupper(bytes[1]) == 'I' && std::toupper(bytes[2]) == 'F';
}

void TGIFHeader::ResetHeader() {
  globalTable_.ResetTable();
  LogicalWidth = 0;
  LogicalHeight = 0;
  DescriptorFlags = 0;
  BackgroundIndex = 0;
  PixelAspect = 0;
  loadedVersion_.clear();
}

void TGIFHeader::Assign(const TPersistent* source) {
  if (source == this) return;
  if (const auto* header = dynamic_cast<const TGIFHeader*>(source)) {
    globalTable_.Assign(&header->globalTable_);
    LogicalWidth = header->LogicalWidth;
    LogicalHeight = header->LogicalHeight;
    DescriptorFlags = header->DescriptorFlags;
    BackgroundIndex = header->BackgroundIndex;
    PixelAspect = header->PixelAspect;
    loadedVersion_ = header->loadedVersion_;
  } else if (const auto* table = dynamic_cast<const TGIFColorMap*>(source)) {
    // A bare color table replaces the whole header, so size, background and flags go back to zero
    // first; the flags stay zero until they are next recomputed.
    ResetHeader();
    globalTable_.Assign(table);
  } else {
    TGIFItem::Assign(source);
  }
}

// For example, an unsorted global table of 256 entries, with no larger local one, gives 0x80 +
// 0x70 + 0x07 = 0xF7.
void TGIFHeader::RecomputeDescriptorFlags() {
  const bool hasTable = globalTable_.EntryCount() > 0;
  uint8_t flags = 0;
  if (hasTable) flags |= gif::kScreenGlobalTable;
  if (hasTable && globalTable_.SortedByUse()) flags |= gif::kScreenSorted;
  flags |= static_cast<uint8_t>((Document().LargestResolutionBits() << gif::kScreenResolutionShift) &
                                gif::kScreenResolution);
  // With a table the size field must match what WriteTable writes.
  const int sizeField = hasTable ? globalTable_.TableBits() - 1 : Document().LargestTableBits() - 1;
  flags |= static_cast<uint8_t>(sizeField & gif::kScreenTableSize);
  DescriptorFlags = flags;
}

void TGIFHeader::SaveToStream(TStream& stream) {
  const TFormatRevision version = Document().RequiredVersion();
  if (version == frNone) ThrowGIFError("Unsupported GIF version");
  uint8_t bytes[gif::kHeaderSize] = {'G', 'I', 'F', '8', version == fr87a ? uint8_t{'7'} : uint8_t{'9'}, 'a'};
  // Must precede the copy into bytes[10]; the same flag then decides whether the table is written.
  RecomputeDescriptorFlags();
  PutLE16(bytes + 6, LogicalWidth);
  PutLE16(bytes + 8, LogicalHeight);
  bytes[10] = DescriptorFlags;
  bytes[11] = BackgroundIndex;
  bytes[12] = PixelAspect;
  stream.WriteBuffer(bytes, sizeof bytes);
  if (DescriptorFlags & gif::kScreenGlobalTable) globalTable_.WriteTable(stream);
}

void TGIFHeader::LoadFromStream(TStream& stream) {
  const int64_t start = stream.Position();
  loadedVersion_.clear();
  uint8_t signature[6];
  ReadExactly(stream, signature, 6);
  if (!IsGIFSignature(signature)) {
    // Only one other place is tried, counted from the start and not from the bytes already read.
    stream.SetPosition(start + kSignatureSlack);
    ReadExactly(stream, signature, 6);
    if (!IsGIFSignature(signature)) ThrowGIFError("Invalid GIF signature");
  }
  loadedVersion_.assign(reinterpret_cast<const char*>(signature + 3), 3);
  uint8_t descriptor[7];
  ReadExactly(stream, descriptor, 7);
  // Low byte first: 0x40 0x01 is 320.
  LogicalWidth = GetLE16(descriptor);
  LogicalHeight = GetLE16(descriptor + 2);
  DescriptorFlags = descriptor[4];
  BackgroundIndex = descriptor[5];
  PixelAspect = descriptor[6];
  if (DescriptorFlags & gif::kScreenGlobalTable) {
    // The flags fix how many entries are read: a size field of 0 means 2, and 7 means 256.
    globalTable_.ReadTable(stream, gif::TableEntries(DescriptorFlags & gif::kScreenTableSize));
  } else {
    // Otherwise a header loaded a second time would keep the table of the earlier stream.
    globalTable_.ResetTable();
  }
}

void TGIFTrailer::SaveToStream(TStream& stream) { WriteOneByte(stream, gif::kTrailer); }

void TGIFTrailer::LoadFromStream(TStream& stream) {
  const int byte = ReadOneByte(stream);
  // A stream that ends here passes silently, and a wrong byte only warns, so neither fails a load
  // whose frames are already in.
  if (byte >= 0 && byte != gif::kTrailer) ReportWarning(1, "Invalid Image trailer");
}
