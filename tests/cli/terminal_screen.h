#pragma once
// What a terminal shows of text written to it: "\r" goes back to the start
// of the line, "\033[K" erases from there to its end, "\n" starts the next.

#include <string>
#include <vector>

namespace testing_support {

inline std::string TerminalScreen(const std::string& text) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string& line = lines.back();
    if (text.compare(i, 3, "\x1b[K") == 0) {
      line.resize(std::min(line.size(), column));
      i += 2;
    } else if (text[i] == '\r') {
      column = 0;
    } else if (text[i] == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      if (column < line.size())
        line[column] = text[i];
      else
        line += text[i];
      ++column;
    }
  }
  std::string screen;
  for (size_t i = 0; i < lines.size(); ++i) screen += lines[i] + (i + 1 < lines.size() ? "\n" : "");
  return screen;
}

}  // namespace testing_support
