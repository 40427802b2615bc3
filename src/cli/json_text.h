#pragma once
// Texts from files (GIF comments, application ids, file names) made fit for
// JSON, whose strings must be Unicode.

#include <cstddef>
#include <string>

// text with valid UTF-8 kept as it is and every byte that is not part of
// valid UTF-8 (overlong forms, surrogates, code points past U+10FFFF, cut
// sequences) read as Latin-1: "\xE9" becomes "é".
std::string ValidUtf8(const std::string& text);

// A file name for JSON. Valid UTF-8 stays as it is; in a name that is not,
// each byte outside valid UTF-8 becomes U+FFFD, and AddName adds key + "_hex"
// with the name's bytes as lower-case hex pairs, from which it is recovered
// exactly ("caf\xE9.bmp": "caf\uFFFD.bmp" and "636166e92e626d70").
bool IsValidUtf8(const std::string& text);
std::string NameText(const std::string& name);
std::string HexBytes(const std::string& bytes);

// Sets json[key] to NameText(name) and, when name is not valid UTF-8,
// json[key + "_hex"] to its bytes.
template <typename Json>
void AddName(Json& json, const std::string& key, const std::string& name) {
  json[key] = NameText(name);
  if (!IsValidUtf8(name)) json[key + "_hex"] = HexBytes(name);
}

// Length of the valid UTF-8 sequence at text[i] (1 for ASCII), or 0 when
// none starts there.
size_t Utf8SequenceLength(const std::string& text, size_t i);
