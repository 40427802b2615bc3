#pragma once
// Texts from files (GIF comments, application ids, file names) made fit for
// JSON, whose strings must be Unicode.

#include <string>

// text with valid UTF-8 kept as it is and every byte that is not part of
// valid UTF-8 (overlong forms, surrogates, code points past U+10FFFF, cut
// sequences) read as Latin-1: "\xE9" becomes "é".
std::string ValidUtf8(const std::string& text);
