#pragma once
// "-" as a file name: standard input and output as whole files.

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

// Standard input is read whole into memory, up to this size; a picture
// reader then sees an ordinary stream of known size.
inline constexpr uint64_t kMaxStandardInputBytes = uint64_t{1} << 30;

// Reads in to its end (std::cin from the descriptor itself). Raises
// std::runtime_error "standard input holds more than 1 GiB" past
// kMaxStandardInputBytes, "cannot read standard input" when reading fails
// (for std::cin with the system's word as its detail).
std::vector<uint8_t> ReadWholeInput(std::istream& in);

// Writes bytes to out and flushes; raises std::runtime_error "cannot write
// to standard output" when out refuses.
void WriteWholeOutput(std::ostream& out, const std::vector<uint8_t>& bytes);

// Whether out is this process's standard output and that is a terminal,
// which a picture's bytes are no text for.
bool IsTerminalOutput(const std::ostream& out);
