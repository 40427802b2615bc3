#include "app/gif_directions.h"

#include "platform/exceptions.h"

// FIXME: the GIF document cannot take or give bitmaps yet.
namespace {

[[noreturn]] void NotYet() { throw Exception("GIF conversion is not available in this build"); }

}  // namespace

void BmpToGif(const std::string&, const std::string&, const ConvertOptions&) { NotYet(); }
void JpegToGif(const std::string&, const std::string&, const ConvertOptions&) { NotYet(); }
void GifToBmp(const std::string&, const std::string&, const ConvertOptions&) { NotYet(); }
void GifToJpeg(const std::string&, const std::string&, const ConvertOptions&) { NotYet(); }
