#pragma once
// A true-color picture made into a GIF file a strip at a time, for the
// settings whose reduction maps each pixel by itself (no dither) onto a
// fixed palette or onto an octree's, built in a pass over the rows first.
// The file is the one the document writes for the whole picture; the
// picture is never held whole.

#include <cstdint>
#include <functional>

#include "app/directions.h"

class TStream;
class TRowReduction;

// Rows of 24-bit pixels (blue, green, red), handed out top row first.
struct TrueColorRows {
  int width = 0;
  int height = 0;
  // Reads rows first .. first + count - 1 into buffer (at least count rows
  // of 4-byte aligned 3 x width bytes) and points rows[i] at row first + i.
  std::function<void(int first, int count, uint8_t* buffer, uint8_t** rows)> read;
};

// Whether the run's settings let a picture of that size go a strip at a
// time: a reduction that maps pixel by pixel (TRowReduction::Maps), a size
// a frame can hold, and no resizing (which needs the whole picture).
bool GifGoesByStrips(const ConvertOptions& options, int width, int height);

// Writes the GIF file of the rows (GifGoesByStrips must hold) reduced by
// reduction, whose palette rows have all been added. With a CPU to spare,
// the rows are read and mapped on a thread of their own while this one
// encodes.
void WriteGifByStrips(const TrueColorRows& rows, TRowReduction& reduction, const ConvertOptions& options,
                      TStream& target);
