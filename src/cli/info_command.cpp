#include "cli/info_command.h"

#include <algorithm>
#include <exception>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/error_report.h"
#include "app/picture_kind.h"
#include "cli/arguments.h"
#include "cli/json_text.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/standard_streams.h"
#include "gif/extensions.h"
#include "gif/gif_image.h"
#include "platform/bitmap.h"
#include "platform/byte_order.h"
#include "platform/exif.h"
#include "platform/jpeg_codec.h"
#include "platform/stream.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr char kInfoUsage[] = "usage: picconv info FILE...";
constexpr int kSchema = 1;

// --- GIF ---

const char* KindName(const TGIFExtension& extension) {
  switch (extension.ExtensionLabel()) {
    case 0xF9: return "graphic control";
    case 0x01: return "plain text";
    case 0xFE: return "comment";
    default: return "application";
  }
}

Json ExtensionJson(const TGIFExtension& extension) {
  Json json = {{"label", extension.ExtensionLabel()}, {"kind", KindName(extension)}};
  if (const auto* control = dynamic_cast<const TGIFGraphicControlExtension*>(&extension)) {
    json["transparent"] = control->UsesTransparency();
    json["transparent_index"] = control->TransparentEntry();
    json["delay"] = control->DelayHundredths();
    json["disposal"] = control->DisposalCode();
  } else if (const auto* comment = dynamic_cast<const TGIFCommentExtension*>(&extension)) {
    Json lines = Json::array();
    for (std::string_view line : comment->Lines) lines.push_back(ValidUtf8(std::string(line)));
    json["lines"] = std::move(lines);
  } else if (const auto* application = dynamic_cast<const TGIFApplicationExtension*>(&extension)) {
    json["id"] = ValidUtf8(std::string(application->ApplicationId.begin(), application->ApplicationId.end()));
    if (const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(&extension)) json["loop_count"] = loop->LoopCount;
  }
  return json;
}

Json FrameJson(const TGIFSubImage& frame) {
  Json extensions = Json::array();
  for (const auto& extension : frame.ExtensionList()) extensions.push_back(ExtensionJson(*extension));
  return {{"left", frame.Left()},
          {"top", frame.Top()},
          {"width", frame.Width()},
          {"height", frame.Height()},
          {"interlaced", frame.IsInterlaced()},
          {"local_colors", frame.LocalColors().EntryCount()},
          {"has_image", !frame.IsEmpty()},
          {"extensions", std::move(extensions)}};
}

// Bits per pixel of a color table of entries colors (at least 1).
int TableDepth(int entries) {
  int bits = 1;
  while ((1 << bits) < entries && bits < 8) ++bits;
  return bits;
}

void DescribeGif(const std::vector<uint8_t>& bytes, Json& json) {
  std::vector<std::string> warnings;
  TGIFImage document;
  document.WarningHandler = [&warnings](TObject&, int, const std::string& message) { warnings.push_back(message); };
  TBytesStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  document.LoadFromStream(stream);
  document.WarningHandler = nullptr;

  const TGIFHeader& header = document.Header();
  Json frames = Json::array();
  int images = 0;
  int largestTable = header.GlobalTable().EntryCount();
  for (int i = 0; i < document.Frames().ItemCount(); ++i) {
    const TGIFSubImage& frame = document.Frames().ItemAt(i);
    frames.push_back(FrameJson(frame));
    if (!frame.IsEmpty()) ++images;
    largestTable = std::max(largestTable, frame.LocalColors().EntryCount());
  }
  json["width"] = header.LogicalWidth;
  json["height"] = header.LogicalHeight;
  json["depth"] = TableDepth(largestTable);
  json["palette_size"] = header.GlobalTable().EntryCount();
  json["compression"] = "LZW";
  json["header"] = "GIF" + ValidUtf8(header.LoadedVersion());
  json["version"] = ValidUtf8(header.LoadedVersion());
  json["background"] = header.BackgroundIndex;
  json["aspect"] = header.PixelAspect;
  json["global_colors"] = header.GlobalTable().EntryCount();
  json["frames"] = std::move(frames);
  json["images"] = images;
  Json warningList = Json::array();
  for (const std::string& warning : warnings) warningList.push_back(ValidUtf8(warning));
  json["warnings"] = std::move(warningList);
}

// --- BMP ---

std::string BmpHeaderKind(uint32_t size) {
  switch (size) {
    case 12: return "OS/2 1.x";
    case 40: return "BITMAPINFOHEADER";
    case 52: return "BITMAPV2INFOHEADER";
    case 56: return "BITMAPV3INFOHEADER";
    case 108: return "BITMAPV4HEADER";
    case 124: return "BITMAPV5HEADER";
    default: return size >= 16 && size <= 64 ? "OS/2 2.x" : "unknown";
  }
}

std::string BmpCompression(uint32_t code, bool os2) {
  switch (code) {
    case 0: return "none";
    case 1: return "RLE8";
    case 2: return "RLE4";
    case 3: return os2 ? "Huffman 1D" : "bit fields";
    case 4: return os2 ? "RLE24" : "JPEG";
    case 5: return "PNG";
    case 6: return "alpha bit fields";
    default: return "unknown (" + std::to_string(code) + ")";
  }
}

void DescribeBmp(const std::vector<uint8_t>& bytes, Json& json) {
  // The reader's own checks come first, so that info fails as a conversion
  // would; the header fields below are then known to be there.
  {
    TBitmap bitmap;
    TBytesStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    bitmap.LoadFromStream(stream);
  }
  const uint8_t* info = bytes.data() + 14;
  const uint32_t headerSize = bytes.size() >= 18 ? GetLE32(info) : 0;
  const bool core = headerSize == 12;
  // Fields the header is too short for, or the file, read as 0.
  const auto within = [&](size_t offset, size_t size) {
    return offset + size <= headerSize && 14 + offset + size <= bytes.size();
  };
  const auto field32 = [&](size_t offset) { return within(offset, 4) ? GetLE32(info + offset) : 0u; };
  const auto field16 = [&](size_t offset) { return within(offset, 2) ? GetLE16(info + offset) : 0; };
  int64_t width, height;
  int bits;
  uint32_t compression = 0, colorsUsed = 0;
  if (core) {
    width = field16(4);
    height = field16(6);
    bits = field16(10);
  } else {
    width = static_cast<int32_t>(field32(4));
    height = static_cast<int32_t>(field32(8));
    bits = static_cast<int>(field32(12) >> 16);
    compression = field32(16);
    colorsUsed = field32(32);
  }
  const uint32_t paletteSize = colorsUsed != 0 ? colorsUsed : (bits <= 8 ? 1u << bits : 0u);
  const bool os2 = core || BmpHeaderKind(headerSize) == "OS/2 2.x";
  json["width"] = width < 0 ? -width : width;
  json["height"] = height < 0 ? -height : height;
  json["depth"] = bits;
  json["palette_size"] = paletteSize;
  json["compression"] = BmpCompression(compression, os2);
  json["header"] = BmpHeaderKind(headerSize);
  json["header_size"] = headerSize;
  json["top_down"] = height < 0;
}

// --- JPEG ---

// What the markers before the first scan say beyond libjpeg's header.
struct JpegMarkers {
  int frameMarker = 0;   // 0xC0 baseline, 0xC1 extended, 0xC2 progressive, ...
  std::string firstApp;  // "JFIF", "Exif", "Adobe" or "" (the first APPn segment's kind)
};

JpegMarkers ReadJpegMarkers(const std::vector<uint8_t>& bytes) {
  JpegMarkers markers;
  size_t at = 2;  // after SOI
  while (at + 4 <= bytes.size()) {
    if (bytes[at] != 0xFF) break;
    const uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;                                    // first scan, or the end
    const size_t length = static_cast<size_t>(bytes[at + 2] << 8 | bytes[at + 3]);  // big-endian
    const uint8_t* payload = bytes.data() + at + 4;
    const size_t available = std::min(length >= 2 ? length - 2 : 0, bytes.size() - (at + 4));
    const auto starts = [&](const char* tag, size_t size) {
      return available >= size && std::equal(tag, tag + size, payload);
    };
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC &&
        markers.frameMarker == 0) {
      markers.frameMarker = marker;
    } else if (marker >= 0xE0 && marker <= 0xEF && markers.firstApp.empty()) {
      if (marker == 0xE0 && starts("JFIF\0", 5))
        markers.firstApp = "JFIF";
      else if (marker == 0xE1 && starts("Exif\0", 5))
        markers.firstApp = "Exif";
      else if (marker == 0xEE && starts("Adobe", 5))
        markers.firstApp = "Adobe";
    }
    at += 2 + length;
  }
  return markers;
}

std::string JpegCompression(int frameMarker) {
  switch (frameMarker) {
    case 0xC0: return "baseline";
    case 0xC1: return "extended";
    case 0xC2: return "progressive";
    case 0xC3: return "lossless";
    default: return frameMarker >= 0xC9 ? "arithmetic" : "hierarchical";
  }
}

void DescribeJpeg(const std::vector<uint8_t>& bytes, Json& json) {
  const JpegHeader header = ReadJpegHeader(bytes.data(), bytes.size());
  const JpegMarkers markers = ReadJpegMarkers(bytes);
  const bool progressive = markers.frameMarker == 0xC2 || markers.frameMarker == 0xC6 || markers.frameMarker == 0xCA ||
                           markers.frameMarker == 0xCE;
  json["width"] = header.width;
  json["height"] = header.height;
  json["depth"] = 8 * header.components;
  json["palette_size"] = 0;
  json["compression"] = JpegCompression(markers.frameMarker);
  json["header"] = markers.firstApp.empty() ? "none" : markers.firstApp;
  json["components"] = header.components;
  json["progressive"] = progressive;
  json["orientation"] = JpegOrientation(bytes.data(), bytes.size());
}

// --- files ---

Json DescribeFile(const std::string& name, std::istream& in) {
  std::vector<uint8_t> bytes;
  if (name == "-") {
    bytes = ReadWholeInput(in);
  } else {
    TMemoryStream file;
    file.LoadFromFile(name);
    bytes = std::move(file.Bytes());
  }
  Json json = {{"schema", kSchema}};
  AddName(json, "file", name);
  if (bytes.empty()) throw std::runtime_error("the file is empty");
  const PictureKind kind = SniffPictureKind(bytes.data(), bytes.size());
  if (kind == PictureKind::kUnknown) throw std::runtime_error("not a BMP, JPEG or GIF file");
  json["kind"] = PictureKindName(kind);
  switch (kind) {
    case PictureKind::kGif: DescribeGif(bytes, json); break;
    case PictureKind::kBmp: DescribeBmp(bytes, json); break;
    case PictureKind::kJpeg: DescribeJpeg(bytes, json); break;
    case PictureKind::kUnknown: break;
  }
  return json;
}

}  // namespace

std::string InfoHelp() {
  return "info prints what each BMP, JPEG or GIF file holds as one JSON object a line\n"
         "(FILE - reads standard input; a file named - is ./-). Each object has \"schema\",\n"
         "\"file\", \"kind\" (BMP, JPEG, GIF), \"width\", \"height\", \"depth\", \"palette_size\",\n"
         "\"compression\" and \"header\"; a GIF adds its frames in full detail and \"images\",\n"
         "a JPEG its \"components\", whether it is \"progressive\" and its EXIF\n"
         "\"orientation\" (1 to 8; 1 without one), a BMP its \"header_size\" and whether it\n"
         "is stored \"top_down\".\n";
}

int RunInfoCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  CommandRequest request;
  const std::vector<std::string>& files = request.files;
  const bool& help = request.help;
  try {
    ParseOptions(cbInfo, args, request);
    if (!help && files.empty()) throw UsageError("no file given");
    if (std::count(files.begin(), files.end(), "-") > 1) throw UsageError("standard input can be read only once");
  } catch (const UsageError& problem) {
    err << UsageErrorLine("info", problem.what()) << "\n";
    return 2;
  }
  if (help) {
    out << kInfoUsage << "\n" << InfoHelp();
    return 0;
  }
  int status = 0;
  for (const std::string& file : files) {
    try {
      const Json json = DescribeFile(file, in);
      out << json.dump() << "\n";
    } catch (const std::exception& failure) {
      err << FileMessageLine(file, ReportText(FailureMessage(failure)), FailureDetail(failure)) << "\n";
      status = 1;
    }
  }
  return status;
}

int RunInfoCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::istringstream nothing;
  return RunInfoCommand(args, nothing, out, err);
}
