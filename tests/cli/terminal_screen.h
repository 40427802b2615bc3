#pragma once
// What a terminal shows of text written to it: "\r" goes back to the start
// of the line, "\033[K" erases from there to its end, "\n" starts the next.
// With columns, a line wraps onto a new row when it reaches that width, as
// a terminal does; "\r" and "\033[K" act on the row the cursor is in. A
// UTF-8 sequence takes one column.

#include <string>
#include <vector>

namespace testing_support {

inline std::string TerminalScreen(const std::string& text, size_t columns = 0) {
  std::vector<std::vector<std::string>> rows(1);  // a cell per column
  size_t column = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\x1b[K") == 0) {
      rows.back().resize(std::min(rows.back().size(), column));
      i += 2;
    } else if (text[i] == '\r') {
      column = 0;
    } else if (text[i] == '\n') {
      rows.emplace_back();
      column = 0;
    } else {
      if (columns > 0 && column == columns) {
        rows.emplace_back();
        column = 0;
      }
      std::string cell(1, text[i]);
      while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) cell += text[++i];
      std::vector<std::string>& row = rows.back();
      if (column < row.size())
        row[column] = cell;
      else
        row.push_back(cell);
      ++column;
    }
  }
  std::string screen;
  for (size_t i = 0; i < rows.size(); ++i) {
    for (const std::string& cell : rows[i]) screen += cell;
    if (i + 1 < rows.size()) screen += "\n";
  }
  return screen;
}

}  // namespace testing_support
