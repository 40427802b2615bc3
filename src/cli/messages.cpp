#include "cli/messages.h"

#include <algorithm>

#include "cli/json_text.h"
#include "platform/exceptions.h"

namespace {

// Length of the printable character at text[i]; 0 for a control character
// or a byte that starts no valid UTF-8 sequence.
size_t PrintableLength(const std::string& text, size_t i) {
  const size_t length = Utf8SequenceLength(text, i);
  if (length == 0) return 0;
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  if (length == 1) return byte(0) >= 0x20 && byte(0) != 0x7F ? 1 : 0;
  if (length == 2 && byte(0) == 0xC2 && byte(1) < 0xA0) return 0;  // C1: U+0080-U+009F
  if (length == 3 && byte(0) == 0xE2) {
    const unsigned point = 0x2000 | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    // Line and paragraph separators, bidirectional embeddings, overrides
    // and isolates: they move or break what follows on the screen.
    if (point == 0x2028 || point == 0x2029 || (point >= 0x202A && point <= 0x202E) ||
        (point >= 0x2066 && point <= 0x2069)) {
      return 0;
    }
  }
  return length;
}

// One byte as a C escape: \n and its kind, else three octal digits.
std::string Escaped(unsigned char byte) {
  switch (byte) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: break;
  }
  const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                        static_cast<char>('0' + (byte & 7)), 0};
  return octal;
}

bool AllPrintable(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = PrintableLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// The bytes of an unprintable character: a control character's sequence
// whole, a stray byte alone.
size_t UnprintableLength(const std::string& text, size_t i) { return std::max<size_t>(Utf8SequenceLength(text, i), 1); }

}  // namespace

std::string QuotedName(const std::string& name) {
  if (AllPrintable(name)) return name;
  // As ls: a name that starts unprintable starts with an empty quote.
  std::string out = PrintableLength(name, 0) == 0 ? "''" : "";
  for (size_t i = 0; i < name.size();) {
    if (PrintableLength(name, i) != 0) {
      out += '\'';
      while (i < name.size()) {
        const size_t length = PrintableLength(name, i);
        if (length == 0) break;
        if (name[i] == '\'') {
          out += "'\\''";
        } else {
          out.append(name, i, length);
        }
        i += length;
      }
      out += '\'';
      continue;
    }
    out += "$'";
    while (i < name.size() && PrintableLength(name, i) == 0) {
      const size_t length = UnprintableLength(name, i);
      for (size_t k = 0; k < length; ++k) out += Escaped(static_cast<unsigned char>(name[i + k]));
      i += length;
    }
    out += '\'';
  }
  return out;
}

std::string ShownText(std::string text, const std::vector<std::string>& names) {
  if (AllPrintable(text)) return text;
  // Longer names first: one may hold another.
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto named = std::find_if(sorted.begin(), sorted.end(), [&](const std::string& name) {
      return !name.empty() && !AllPrintable(name) && text.compare(i, name.size(), name) == 0;
    });
    if (named != sorted.end()) {
      out += QuotedName(*named);
      i += named->size();
    } else if (const size_t length = PrintableLength(text, i)) {
      out.append(text, i, length);
      i += length;
    } else {
      const size_t bytes = UnprintableLength(text, i);
      for (size_t k = 0; k < bytes; ++k) out += Escaped(static_cast<unsigned char>(text[i + k]));
      i += bytes;
    }
  }
  return out;
}

std::string FileMessageLine(const std::string& file, const std::string& text, const std::string& detail,
                            const std::vector<std::string>& alsoNamed) {
  std::vector<std::string> names = alsoNamed;
  names.push_back(file);
  return "picconv: " + QuotedName(file) + ": " + ShownText(text, names) +
         (detail.empty() ? "" : " (" + ShownText(detail, names) + ")");
}

std::string WarningLine(const std::string& file, const std::string& text) {
  return FileMessageLine(file, "warning: " + text);
}

std::string FailureDetail(const std::exception& failure) {
  const auto* known = dynamic_cast<const Exception*>(&failure);
  return known ? known->Detail() : std::string();
}
