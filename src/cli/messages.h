#pragma once
// The per-file lines of the commands on standard error.

#include <exception>
#include <string>
#include <vector>

// name as a line shows it: unchanged when every character is printable
// UTF-8; otherwise quoted as GNU ls does on a terminal (its shell-escape
// style), so that one name stays on one line and reads back in a shell:
// printable runs between '...' (a ' in them as '\''), every control
// character (C0, DEL, C1, line and paragraph separators, bidirectional
// overrides) and every byte that is not part of valid UTF-8 as $'\n' or
// $'\351'. "a\nb.bmp" shows as 'a'$'\n''b.bmp'.
std::string QuotedName(const std::string& name);

// text for one line: each of names in it quoted as QuotedName does, any
// other control character or stray byte escaped as \n or \351.
std::string ShownText(std::string text, const std::vector<std::string>& names = {});

// "picconv: FILE: TEXT", with " (detail)" when there is one; FILE quoted as
// QuotedName does, also where TEXT names it or one of alsoNamed.
std::string FileMessageLine(const std::string& file, const std::string& text, const std::string& detail = {},
                            const std::vector<std::string>& alsoNamed = {});

// "picconv: FILE: warning: TEXT": what a reader said of damaged content it
// read anyway.
std::string WarningLine(const std::string& file, const std::string& text);

// What the system or a library said of a failure beside its message
// (errno's text, libjpeg's own message); empty when nothing was said.
std::string FailureDetail(const std::exception& failure);
