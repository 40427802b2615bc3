#pragma once
// The registry of picture file formats and clipboard formats, and a small
// in-process clipboard. Formats register once at start; the registry is a
// function-local table, so nothing runs before main.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics.h"

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

struct TFileFormat {
  std::string extension;    // without the dot, as registered ("GIF")
  std::string description;  // "GIF Image"
  std::string className;    // the graphic's class name
  TGraphicFactory create;
};

class TPicture : public TPersistent {
 public:
  const char* ClassName() const override { return "TPicture"; }

  TGraphic* Graphic() const { return graphic_.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> graphic) { graphic_ = std::move(graphic); }

  static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                 const std::string& className, TGraphicFactory create);
  static void RegisterClipboardFormat(uint16_t format, const std::string& className, TGraphicFactory create);
  // Removes every file and clipboard format of that class.
  static void UnregisterGraphicClass(const std::string& className);
  // The format registered for a file extension (any case, without the dot);
  // nullptr when none is.
  static const TFileFormat* FormatForExtension(const std::string& extension);
  static bool SupportsClipboardFormat(uint16_t format);
  static std::vector<TFileFormat> FileFormats();

 private:
  std::unique_ptr<TGraphic> graphic_;
};

// Clipboard formats: the platform's bitmap format, and numbers handed out by
// RegisterClipboardFormat for names.
constexpr uint16_t CF_BITMAP = 2;
uint16_t RegisterClipboardFormat(const std::string& name);

// The clipboard: one block of bytes per format.
class TClipboard {
 public:
  static TClipboard& Instance();
  void Clear();
  // False when the clipboard refuses the data.
  bool SetData(uint16_t format, std::vector<uint8_t> data);
  const std::vector<uint8_t>* Data(uint16_t format) const;
  bool HasFormat(uint16_t format) const;
  // Tests can make the clipboard refuse what is put on it.
  bool refuseData = false;

 private:
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> blocks_;
};
