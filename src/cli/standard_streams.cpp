/*
 * Moves whole files between standard streams and memory, turning stream failures into exceptions.
 */
#include "cli/standard_streams.h"

#include <stdexcept>

std::vector<uint8_t> ReadWholeInput(std::istream& in) {
  std::vector<uint8_t> bytes;
  char chunk[65536];
  while (in) {
    in.read(chunk, sizeof chunk);
    const auto got = static_cast<size_t>(in.gcount());
    // Checked before the append, so bytes never outgrows the limit; exactly 1 GiB still passes.
    if (bytes.size() + got > kMaxStandardInputBytes) throw std::runtime_error("standard input holds more than 1 GiB");
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  // A short last read also sets failbit, so only badbit marks a real error.
  if (in.bad()) throw std::runtime_error("cannot read standard input");
  return bytes;
}

void WriteWholeOutput(std::ostream& out, const std::vector<uint8_t>& bytes) {
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) throw std::runtime_error("cannot write to standard output");
}
