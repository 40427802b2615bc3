#pragma once
// Resizing pictures: the sizes --resize asks for, and a separable
// Lanczos-3 resampler.

#include <memory>
#include <optional>
#include <string_view>

class TBitmap;

// A size request: both sides (fit inside, aspect kept), one side (the other
// follows the aspect), or a percentage of both.
struct ResizeRequest {
  int width = 0;   // 0: follows the aspect
  int height = 0;  // 0: follows the aspect
  // Hundredths of a percent ("12.5%" is 1250); 0 when sides are given.
  int percentHundredths = 0;
  bool operator==(const ResizeRequest&) const = default;
};

// "WxH", "Wx", "xH" (sides from 1 to kMaxResizeSide) or "N%" (N above 0,
// with up to two decimals, at most 10000); nullopt for anything else.
std::optional<ResizeRequest> ParseResize(std::string_view text);

constexpr int kMaxResizeSide = 1 << 20;

struct PictureSize {
  int width = 0;
  int height = 0;
  bool operator==(const PictureSize&) const = default;
};

// The size a width x height picture gets: a side the request fixes is
// taken as it is, the other is rounded to the nearest pixel (halves up),
// and no side is less than 1. A fit takes the side whose ratio is the
// smaller; pictures smaller than the box grow to fit it.
PictureSize ResizedSize(const ResizeRequest& request, int width, int height);

// How far a reader may shrink a width x height picture by itself (libjpeg's
// 1/2, 1/4, 1/8) before a resampler takes it to size: the largest of 8, 4
// and 2 that leaves both sides at least twice size's, else 1. The reader's
// reduction averages blocks; the filter's last halving keeps it sharp.
int ReductionBefore(int width, int height, PictureSize size);

// The picture resampled to width x height by a separable Lanczos-3 filter
// (widened by the reduction factor when shrinking), its taps cut at the
// picture's edges and the rest renormalized. The result is pf24bit, or
// pf32bit with AlphaFormat afDefined for a source with alpha, which is
// filtered premultiplied so that transparent pixels' colors do not bleed.
// Rows are filtered in parallel on threads threads, or with threads 0 as
// the platform's row threads share the processors out (ForEachRowRange);
// the result is the same either way.
std::unique_ptr<TBitmap> Resample(const TBitmap& source, int width, int height, int threads = 0);
