#pragma once
// The four directions that read or write GIF files.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/directions.h"

void BmpToGif(TStream& source, NewTarget& target, const ConvertOptions& options);
void JpegToGif(TStream& source, NewTarget& target, const ConvertOptions& options);
void GifToBmp(TStream& source, NewTarget& target, const ConvertOptions& options);
void GifToJpeg(TStream& source, NewTarget& target, const ConvertOptions& options);

// The GIF kind's hooks: the picture "gif -> bmp" writes (options.frame on
// options.background), and a bitmap saved as "bmp -> gif" saves it.
std::unique_ptr<TBitmap> LoadGifPicture(TStream& source, const ConvertOptions& options);
void SaveGifPicture(std::unique_ptr<TBitmap> picture, TStream& target, const ConvertOptions& options);

// The most pixels a run over all frames draws: its frames times its
// screen. Past it the run fails before any frame is drawn; more would be
// hours of work and more disk than anyone has.
inline constexpr uint64_t kMostFramePixels = uint64_t{1} << 32;

// Where frame (from 1) of a run over all frames goes: none to leave it out.
using FrameTargets = std::function<NewTarget*(int frame)>;
// Every frame of source, each as a player shows it (options.frame aside),
// saved as kind into the target that targetFor gives for its number, as
// "gif -> bmp" and "gif -> jpg" save a frame. A GIF without frames fails
// as an empty picture does, and one whose frames times its screen come to
// more than kMostFramePixels fails naming both figures, before any target
// is asked for.
void GifFramesToTargets(PictureKind kind, TStream& source, const ConvertOptions& options,
                        const FrameTargets& targetFor);
