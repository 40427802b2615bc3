#pragma once
// What the program asks of a picture format's codec, and nobody else
// answers: whether bytes are of its kind, what a file's header says, and
// what it accepts from broken files. Each codec defines its one
// PictureCodec beside its reader; the registry of kinds lists them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class TStream;

// The picture formats the program reads and writes.
enum class PictureKind : uint8_t { kUnknown, kBmp, kJpeg, kGif, kPng, kWebp };

// What `info` tells of a file: named facts in the order they are told. A
// fact is a number, a flag, a text, a list of texts or a list of objects
// of facts (a GIF's frames).
struct Fact;
using Facts = std::vector<Fact>;
struct Fact {
  using ValueType = std::variant<int64_t, bool, std::string, std::vector<std::string>, std::vector<Facts>>;
  std::string name;
  ValueType value;
};

// One thing a reader accepts from a broken file.
struct Leniency {
  const char* name;      // "signature four bytes in"
  const char* accepted;  // what is accepted, and why
  const char* test;      // the test that shows it: "TGIFImage.AcceptsASignatureFourBytesIn"
};

struct PictureCodec {
  PictureKind kind;
  const char* name;  // as messages and `info` name the kind: "GIF"
  // Lower case with the dot; the first is what targets of the kind get.
  std::span<const std::string_view> extensions;
  // How many first bytes accepts may look at.
  size_t headSize;
  // Exactly the reader's own rule for what it takes as its kind (it may
  // still fail further on); head is shorter than headSize for a short file.
  bool (*accepts)(std::span<const uint8_t> head);
  // Reads the file from the stream's position with the reader's own code
  // and tells its header; raises what the reader raises.
  Facts (*describe)(TStream& stream);
  std::span<const Leniency> leniencies;
};
