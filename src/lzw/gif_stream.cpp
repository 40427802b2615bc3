/*
 * Byte-level helpers that differ in how they treat a short stream.
 */
#include "lzw/gif_stream.h"

#include "platform/exceptions.h"
#include "platform/stream.h"

void ReadExactly(TStream& stream, void* buffer, int64_t count) {
  if (count <= 0) return;
  // A partial read is not retried.
  if (stream.Read(buffer, count) != count) ThrowGIFError("Premature end of data");
}

int ReadOneByte(TStream& stream) {
  uint8_t value = 0;
  if (stream.Read(&value, 1) != 1) return -1;
  return value;
}

void WriteOneByte(TStream& stream, uint8_t value) { stream.Write(&value, 1); }

int BitsForColors(int count) {
  if (count <= 0) return 0;
  // Starts at 1, so one color still gets a bit; 5 colors need 3.
  int bits = 1;
  while ((1 << bits) < count && bits < 31) ++bits;
  return bits;
}
