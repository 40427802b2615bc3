#include "cli/info_command.h"

#include <exception>
#include <sstream>

#include "gif/extensions.h"
#include "gif/gif_image.h"

namespace {

constexpr char kInfoUsage[] = "usage: picconv info FILE.gif";
constexpr char kInfoDescription[] = "info prints a GIF document's structure as JSON.\n";

// Length of the valid UTF-8 sequence at text[i], or 0 when there is none
// (overlong forms, surrogates and code points past U+10FFFF are invalid).
size_t Utf8SequenceLength(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

void AppendEscape(std::string& out, unsigned char value) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out += kHex[value >> 4];
  out += kHex[value & 0x0F];
}

const char* KindName(const TGIFExtension& extension) {
  switch (extension.ExtensionLabel()) {
    case 0xF9: return "graphic control";
    case 0x01: return "plain text";
    case 0xFE: return "comment";
    default: return "application";
  }
}

std::string ExtensionJson(const TGIFExtension& extension) {
  std::ostringstream json;
  json << "{\"label\": " << static_cast<int>(extension.ExtensionLabel()) << ", \"kind\": \"" << KindName(extension)
       << "\"";
  if (const auto* control = dynamic_cast<const TGIFGraphicControlExtension*>(&extension)) {
    json << ", \"transparent\": " << (control->UsesTransparency() ? "true" : "false")
         << ", \"transparent_index\": " << control->TransparentEntry() << ", \"delay\": " << control->DelayHundredths()
         << ", \"disposal\": " << control->DisposalCode();
  } else if (const auto* comment = dynamic_cast<const TGIFCommentExtension*>(&extension)) {
    json << ", \"lines\": [";
    for (size_t i = 0; i < comment->Lines.size(); ++i) json << (i ? ", " : "") << JsonString(comment->Lines[i]);
    json << "]";
  } else if (const auto* application = dynamic_cast<const TGIFApplicationExtension*>(&extension)) {
    const std::string id(application->ApplicationId.begin(), application->ApplicationId.end());
    json << ", \"id\": " << JsonString(id);
    if (const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(&extension)) {
      json << ", \"loop_count\": " << loop->LoopCount;
    }
  }
  json << "}";
  return json.str();
}

std::string FrameJson(const TGIFSubImage& frame) {
  std::ostringstream json;
  json << "{\"left\": " << frame.Left() << ", \"top\": " << frame.Top() << ", \"width\": " << frame.Width()
       << ", \"height\": " << frame.Height() << ", \"interlaced\": " << (frame.IsInterlaced() ? "true" : "false")
       << ", \"local_colors\": " << frame.LocalColors().EntryCount()
       << ", \"has_image\": " << (frame.IsEmpty() ? "false" : "true") << ", \"extensions\": [";
  bool first = true;
  for (const auto& extension : frame.ExtensionList()) {
    json << (first ? "" : ", ") << ExtensionJson(*extension);
    first = false;
  }
  json << "]}";
  return json.str();
}

void WriteDocument(std::ostream& out, const TGIFImage& document, const std::vector<std::string>& warnings) {
  const TGIFHeader& header = document.Header();
  out << "{\n"
      << "  \"version\": " << JsonString(header.LoadedVersion()) << ",\n"
      << "  \"width\": " << header.LogicalWidth << ",\n"
      << "  \"height\": " << header.LogicalHeight << ",\n"
      << "  \"background\": " << static_cast<int>(header.BackgroundIndex) << ",\n"
      << "  \"aspect\": " << static_cast<int>(header.PixelAspect) << ",\n"
      << "  \"global_colors\": " << header.GlobalTable().EntryCount() << ",\n";
  out << "  \"frames\": [";
  const int count = document.Frames().ItemCount();
  for (int i = 0; i < count; ++i) out << (i ? ",\n    " : "\n    ") << FrameJson(document.Frames().ItemAt(i));
  out << (count ? "\n  ],\n" : "],\n");
  out << "  \"warnings\": [";
  for (size_t i = 0; i < warnings.size(); ++i) out << (i ? ",\n    " : "\n    ") << JsonString(warnings[i]);
  out << (warnings.empty() ? "]\n" : "\n  ]\n") << "}\n";
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      AppendEscape(out, c);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (const size_t length = Utf8SequenceLength(text, i)) {
      out.append(text, i, length);
      i += length;
    } else {
      AppendEscape(out, c);
      ++i;
    }
  }
  out += '"';
  return out;
}

int RunInfoCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      out << kInfoUsage << "\n" << kInfoDescription;
      return 0;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      err << "picconv info: unknown option '" << arg << "'\n" << kInfoUsage << "\n";
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 1) {
    err << "picconv info: " << (files.empty() ? "no file given" : "one file at a time") << "\n"
        << kInfoUsage << "\n";
    return 2;
  }
  std::vector<std::string> warnings;
  TGIFImage document;
  document.WarningHandler = [&warnings](TObject&, int, const std::string& message) { warnings.push_back(message); };
  try {
    document.LoadFromFile(files[0]);
  } catch (const std::exception& failure) {
    err << failure.what() << "\n";
    return 1;
  }
  document.WarningHandler = nullptr;
  WriteDocument(out, document, warnings);
  return 0;
}
