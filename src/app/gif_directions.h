#pragma once
// The four directions that read or write GIF files.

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

// Where frame (from 1) of a run over all frames goes: none to leave it out.
using FrameTargets = std::function<NewTarget*(int frame)>;
// Every frame of source, each as a player shows it (options.frame aside),
// saved as kind into the target that targetFor gives for its number, as
// "gif -> bmp" and "gif -> jpg" save a frame. A GIF without frames gives
// frame 1 as the empty picture, the one target a single conversion would
// write.
void GifFramesToTargets(PictureKind kind, TStream& source, const ConvertOptions& options,
                        const FrameTargets& targetFor);
