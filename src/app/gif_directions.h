#pragma once
// The four directions that read or write GIF files.

#include <string>

#include "app/directions.h"

void BmpToGif(const std::string& source, NewTarget& target, const ConvertOptions& options);
void JpegToGif(const std::string& source, NewTarget& target, const ConvertOptions& options);
void GifToBmp(const std::string& source, NewTarget& target, const ConvertOptions& options);
void GifToJpeg(const std::string& source, NewTarget& target, const ConvertOptions& options);
