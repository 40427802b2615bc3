#pragma once
// The small stream functions that every GIF reader and writer uses.

#include <cstdint>

class TStream;

// Reads exactly count bytes into buffer; a stream that delivers fewer
// raises GIFException "Premature end of data" (the bytes that did arrive
// are in buffer and the stream stays behind them).
void ReadExactly(TStream& stream, void* buffer, int64_t count);

// The next byte of the stream (0 to 255), or -1 when the stream has none
// left. No error is raised: callers decide what an exhausted stream means.
int ReadOneByte(TStream& stream);

// Writes one byte with the plain stream write; a short write is not reported.
void WriteOneByte(TStream& stream, uint8_t value);

// The bits a color table of count entries needs: 0 for 0 entries, else the
// smallest b >= 1 with 2^b >= count (1 for 1 or 2, 2 for 3 or 4, ... 8 for
// 129 to 256).
int BitsForColors(int count);
