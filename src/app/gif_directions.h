#pragma once
// The four directions that read or write GIF files.

#include <cstdint>
#include <functional>
#include <string>

#include "app/directions.h"

void BmpToGif(const std::string& source, NewTarget& target, const ConvertOptions& options);
void JpegToGif(const std::string& source, NewTarget& target, const ConvertOptions& options);
void GifToBmp(const std::string& source, NewTarget& target, const ConvertOptions& options);
void GifToJpeg(const std::string& source, NewTarget& target, const ConvertOptions& options);

// The most pixels a run over all frames draws: its frames times its
// screen. Past it the run fails before any frame is drawn; more would be
// hours of work and more disk than anyone has.
inline constexpr uint64_t kMostFramePixels = uint64_t{1} << 32;

// Where frame (from 1) of a run over all frames goes: none to leave it out.
using FrameTargets = std::function<NewTarget*(int frame)>;
// "gif -> bmp" or "gif -> jpg" (direction) for every frame of source, each
// as a player shows it (options.frame aside), saved into the target that
// targetFor gives for its number. A GIF without frames fails as an empty
// picture does, and one whose frames times its screen come to more than
// kMostFramePixels fails naming both figures, before any target is asked
// for.
void GifFramesToTargets(DirectionId direction, const std::string& source, const ConvertOptions& options,
                        const FrameTargets& targetFor);
