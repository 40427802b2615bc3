/*
 * Recognizes GIF data by its first bytes and describes a GIF stream as a list of named facts.
 * DescribeGif loads the whole document without keeping pixels, gathers the warnings on the way,
 * then builds the facts from the header and, through FrameFacts and ExtensionFacts, from each
 * frame and its extensions. GifCodec bundles both functions with the file extension and the list
 * of tolerated irregularities into one constant descriptor.
 */
#include "gif/gif_codec.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gif/extensions.h"
#include "gif/gif_image.h"
#include "gif/header.h"
#include "gif/sub_image.h"
#include "lzw/lzw_row_decoder.h"

namespace {

// Looks for the signature at the start, then kSignatureSlack bytes in. Each size check comes
// before its read, so a head that is too short is refused and never read past its end.
bool AcceptsGif(std::span<const uint8_t> head) {
  constexpr size_t kLength = 3;
  if (head.size() >= kLength && IsGIFSignature(head.data())) return true;
  return head.size() >= kSignatureSlack + kLength && IsGIFSignature(head.data() + kSignatureSlack);
}

// Every extension gives its label and kind; the casts add what the class holds. A plain text
// extension matches none of them and shows only those two.
Facts ExtensionFacts(const TGIFExtension& extension) {
  Facts facts = {{"label", int64_t{extension.ExtensionLabel()}}, {"kind", extension.ExtensionKind().description}};
  if (const auto* control = dynamic_cast<const TGIFGraphicControlExtension*>(&extension)) {
    facts.push_back({"transparent", control->UsesTransparency()});
    facts.push_back({"transparent_index", int64_t{control->TransparentEntry()}});
    facts.push_back({"delay", int64_t{control->DelayHundredths()}});
    facts.push_back({"disposal", int64_t{control->DisposalCode()}});
  } else if (const auto* comment = dynamic_cast<const TGIFCommentExtension*>(&extension)) {
    std::vector<std::string> lines;
    // The lines are views into the extension's own storage, which goes away with the document, so
    // the facts take copies.
    for (std::string_view line : comment->Lines) lines.emplace_back(line);
    facts.push_back({"lines", std::move(lines)});
  } else if (const auto* application = dynamic_cast<const TGIFApplicationExtension*>(&extension)) {
    // Always eleven characters: an identifier of ten bytes shows a zero character at its end.
    facts.push_back({"id", std::string(application->ApplicationId.begin(), application->ApplicationId.end())});
    // Tested inside the application branch because the loop class derives from it and needs the id
    // as well.
    if (const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(&extension)) {
      facts.push_back({"loop_count", int64_t{loop->LoopCount}});
    }
  }
  return facts;
}

// A frame of a size holds a picture once its data has been read.
bool HoldsImage(const TGIFSubImage& frame) { return frame.Width() > 0 && frame.Height() > 0; }

Facts FrameFacts(const TGIFSubImage& frame) {
  std::vector<Facts> extensions;
  for (const auto& extension : frame.ExtensionList()) extensions.push_back(ExtensionFacts(*extension));
  return {{"left", int64_t{frame.Left()}},      {"top", int64_t{frame.Top()}},
          {"width", int64_t{frame.Width()}},    {"height", int64_t{frame.Height()}},
          {"interlaced", frame.IsInterlaced()}, {"local_colors", int64_t{frame.LocalColors().EntryCount()}},
          {"has_image", HoldsImage(frame)},     {"extensions", std::move(extensions)}};
}

// Bits per pixel of a color table of entries colors (at least 1).
int TableDepth(int entries) {
  // 5 entries give 3 bits and 256 give 8. An empty table gives 1, and the result never exceeds 8.
  int bits = 1;
  while ((1 << bits) < entries && bits < 8) ++bits;
  return bits;
}

// Nothing is caught here: if loading throws, the caller gets the exception and no facts, not even
// the warnings gathered so far.
Facts DescribeGif(TStream& stream) {
  // Declared before the document so that it outlives it, since the document's warning handler
  // refers to it.
  std::vector<std::string> warnings;
  TGIFImage document;
  document.WarningHandler = [&warnings](TObject&, int, const std::string& message) { warnings.push_back(message); };
  // The frames' data is read over as decoding reads it, with the same
  // warnings and failures, but no pixel is held: what a file holds is told
  // in the memory of its structure, whatever the size of its pictures.
  document.ImageDataReader = [](TGIFSubImage& frame, TStream& data) {
    // Warnings about the image data go through the frame's ReportWarning, to end up in the same
    // list as those of the document's structure.
    SkipImageData(data, frame.Width(), frame.Height(),
                  [&frame](const std::string& message) { frame.ReportWarning(1, message); });
    return true;
  };
  document.LoadFromStream(stream);
  // Both handlers serve the load alone. With this one detached, nothing can add to the warnings
  // while the facts are built and the list is moved out.
  document.WarningHandler = nullptr;
  document.ImageDataReader = nullptr;

  const TGIFHeader& header = document.Header();
  std::vector<Facts> frames;
  int64_t images = 0;
  // The depth covers local tables too: a global table of 4 colors and a frame with 200 of its own
  // give 8 bits, while palette_size stays 4.
  int largestTable = header.GlobalTable().EntryCount();
  for (int i = 0; i < document.Frames().ItemCount(); ++i) {
    const TGIFSubImage& frame = document.Frames().ItemAt(i);
    frames.push_back(FrameFacts(frame));
    // Frames without a size are listed but not counted, so images can be smaller than the number
    // of frames.
    if (HoldsImage(frame)) ++images;
    largestTable = std::max(largestTable, frame.LocalColors().EntryCount());
  }
  // Frames and warnings are moved into the result, so neither may be used after this. The
  // palette_size and global_colors facts carry the same number, that of the global table.
  return {{"width", int64_t{header.LogicalWidth}},
          {"height", int64_t{header.LogicalHeight}},
          {"depth", int64_t{TableDepth(largestTable)}},
          {"palette_size", int64_t{header.GlobalTable().EntryCount()}},
          {"compression", std::string("LZW")},
          {"header", "GIF" + header.LoadedVersion()},
          {"version", header.LoadedVersion()},
          {"background", int64_t{header.BackgroundIndex}},
          {"aspect", int64_t{header.PixelAspect}},
          {"global_colors", int64_t{header.GlobalTable().EntryCount()}},
          {"frames", std::move(frames)},
          {"images", images},
          {"warnings", std::move(warnings)}};
}

constexpr std::string_view kExtensions[] = {".gif"};

// The quoted warnings must match the texts the loading code reports. "Invalid extension
// introducer" and "Premature end of data", for example, are raised in the extension code, so a
// change of wording there has to be made here too.
constexpr Leniency kLeniencies[] = {
    {"signature four bytes in",
     "\"GIF\" (in any case) four bytes after the start is taken as the signature: some writers put a length or a tag "
     "in front of the stream",
     "HeaderSignature.IsFoundOrRefused"},
    {"zero bytes between blocks, no trailer",
     "zero bytes where a block would start are skipped, and a stream that ends without its trailer ends the document "
     "there: both are common in files cut or padded by other programs",
     "TGIFImage.ZeroBytesBetweenBlocksAndAMissingTrailerAreAccepted"},
    {"a stray byte in place of the image separator",
     "after a frame's extensions, a byte that starts no extension is read as the image separator (with the warning "
     "\"Invalid extension introducer\"), and a zero between a graphic control block and its image is skipped: the "
     "picture of such a frame still shows",
     "TGIFImage.StrayByteBeforeAnImageBecomesASeparator"},
    {"a zero-size frame",
     "an image descriptor of width and height 0 takes the logical screen's size (with the warning \"Image exceeds "
     "Logical Screen size\"), as browsers draw such frames",
     "TGIFSubImage.ZeroSizeDescriptorTakesTheScreenSize"},
    {"code size above 11",
     "a frame whose minimum LZW code size is 12 or more is skipped with the warning \"Invalid LZW code size\" instead "
     "of ending the document: the later frames still read",
     "TLZWDecoder.StreamCases"},
    {"a short graphic control block",
     "a graphic control block cut short keeps the bytes it has (the rest read as 0) with the warning \"Premature "
     "end of data\": the frame it belongs to still shows",
     "TGIFGraphicControlExtension.ShortBlockWarnsAndStays"},
    {"image data cut short or running on",
     "image data that ends before the frame is full keeps the pixels it gave, with a warning (\"Premature end of "
     "data\", \"Decoder bit buffer under-run\"); data past the frame's last pixel is skipped",
     "TGIFImageCorpus.DamagedFilesWarnAndKeepWhatWasRead"},
    {"colors outside the table", "a pixel index beyond the frame's color table takes entry 0 with a warning",
     "TGIFColorMap.EntryColorOutsideTheTableWarnsAndTakesEntryZero"},
    {"an unknown block",
     "a byte that starts no known block ends the frames with the warning \"Unknown GIF block type\"; what was read "
     "before stays",
     "TGIFImage.UnknownBlockEndsTheFramesAndTheTrailerWarns"},
};

}  // namespace

// Returns the same constant object on every call, so callers may keep the reference. Its tables
// are constants at namespace scope and last as long as the program.
const PictureCodec& GifCodec() {
  // The slack plus 3 is the largest number of bytes AcceptsGif looks at: the shifted signature's
  // offset and its length. It has to grow if that check ever reads further.
  static constexpr PictureCodec codec = {
      PictureKind::kGif, "GIF", kExtensions, kSignatureSlack + 3, AcceptsGif, DescribeGif, kLeniencies,
  };
  return codec;
}
