#pragma once
// Where the files of a run come from: the words of the command line, lists
// of names (--files-from) and, with -r, the folders among them.

#include <istream>
#include <string>
#include <vector>

struct SourceFile {
  std::string path;       // as named, or the folder as named joined with what lies under it
  std::string subfolder;  // the folders between a named folder and the file ("" when named itself)
};

// The names of a list: one a line (a line's ending "\r" stays part of the
// name), or, with nulSeparated, separated by NUL bytes as `find -print0`
// writes them. Empty names are skipped.
std::vector<std::string> ReadNameList(std::istream& in, bool nulSeparated);

// Every file under folder, at any depth, whose extension is one of
// extensions (lower case, with their dot; the file's own in any case), in a
// stable order: path by path, folder by folder, names compared byte by
// byte. Entries whose names start with "." are skipped, files and folders
// alike. Links to files count; links to folders are not followed. Raises
// std::filesystem::filesystem_error when a folder cannot be read.
std::vector<SourceFile> FilesUnder(const std::string& folder, const std::vector<std::string>& extensions);

// Whether path names a folder (following links).
bool IsFolder(const std::string& path);
