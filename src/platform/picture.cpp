/*
 * Holds a process-wide registry of graphic formats and a clipboard that stores byte blocks by
 * format number. Registering appends to a list without looking for duplicates, and lookup by
 * extension searches from the newest entry back. Clipboard names are numbered by their place in a
 * list that only grows, so a number keeps its meaning for the whole run. Nothing here takes a
 * lock, so calls from several threads need outside ordering.
 */
#include "platform/picture.h"

#include <algorithm>
#include <cctype>

namespace {

struct ClipboardFormatEntry {
  uint16_t format;
  std::string className;
  TGraphicFactory create;
};

struct Registry {
  std::vector<TFileFormat> fileFormats;
  std::vector<ClipboardFormatEntry> clipboardFormats;
  std::vector<std::string> clipboardNames;  // index + 0xC000 is the format number
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

std::string Upper(std::string text) {
  // Going through unsigned char keeps bytes above 127 from reaching toupper as negative values,
  // which it does not accept.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  const std::string& className, TGraphicFactory create) {
  TheRegistry().fileFormats.push_back({extension, description, className, std::move(create)});
}

void TPicture::RegisterClipboardFormat(uint16_t format, const std::string& className, TGraphicFactory create) {
  TheRegistry().clipboardFormats.push_back({format, className, std::move(create)});
}

// Removing a class can bring an earlier registration of the same extension by another class back
// into effect.
void TPicture::UnregisterGraphicClass(const std::string& className) {
  Registry& registry = TheRegistry();
  std::erase_if(registry.fileFormats, [&](const TFileFormat& f) { return f.className == className; });
  std::erase_if(registry.clipboardFormats, [&](const ClipboardFormatEntry& f) { return f.className == className; });
}

// The result points into the registry's vector, so a later registration or removal can leave it
// dangling.
const TFileFormat* TPicture::FormatForExtension(const std::string& extension) {
  std::string wanted = Upper(extension);
  if (!wanted.empty() && wanted.front() == '.') wanted.erase(0, 1);
  const auto& formats = TheRegistry().fileFormats;
  // The latest registration of an extension wins.
  for (auto it = formats.rbegin(); it != formats.rend(); ++it) {
    if (Upper(it->extension) == wanted) return &*it;
  }
  return nullptr;
}

bool TPicture::SupportsClipboardFormat(uint16_t format) {
  const auto& formats = TheRegistry().clipboardFormats;
  return std::any_of(formats.begin(), formats.end(), [&](const ClipboardFormatEntry& f) { return f.format == format; });
}

std::vector<TFileFormat> TPicture::FileFormats() { return TheRegistry().fileFormats; }

uint16_t RegisterClipboardFormat(const std::string& name) {
  auto& names = TheRegistry().clipboardNames;
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) it = names.insert(names.end(), name);
  // The first name gets 0xC000 and the third 0xC002; asking again for a known name, in the same
  // case, returns its old number.
  return static_cast<uint16_t>(0xC000 + (it - names.begin()));
}

TClipboard& TClipboard::Instance() {
  static TClipboard clipboard;
  return clipboard;
}

void TClipboard::Clear() { blocks_.clear(); }

bool TClipboard::SetData(uint16_t format, std::vector<uint8_t> data) {
  // Tested before anything changes, so a refusal leaves an existing block of this format intact.
  if (refuseData) return false;
  for (auto& block : blocks_) {
    if (block.first == format) {
      block.second = std::move(data);
      return true;
    }
  }
  blocks_.emplace_back(format, std::move(data));
  return true;
}

// The pointer holds only until the clipboard is next changed. An empty block still yields a
// non-null pointer, so HasFormat reports it as present.
const std::vector<uint8_t>* TClipboard::Data(uint16_t format) const {
  for (const auto& block : blocks_) {
    if (block.first == format) return &block.second;
  }
  return nullptr;
}

bool TClipboard::HasFormat(uint16_t format) const { return Data(format) != nullptr; }
