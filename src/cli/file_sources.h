#pragma once
// Where the files of a run come from: the words of the command line, lists
// of names (--files-from) and, with -r, the folders among them.

#include <limits.h>

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

struct SourceFile {
  std::string path;       // as named, or the folder as named joined with what lies under it
  std::string subfolder;  // the folders between a named folder and the file ("" when named itself)
  // A folder under a walked one that cannot be read: what the system said
  // of it (path names the folder then). Empty for a file.
  std::string unreadable;
  bool standardInput = false;  // "-": path is what reads it
};

// The longest name a list may hold: the system's path limit, terminating
// NUL aside.
inline constexpr size_t kLongestListedName = PATH_MAX - 1;

// The names of a list: one a line (a line's ending "\r" stays part of the
// name), or, with nulSeparated, separated by NUL bytes as `find -print0`
// writes them. Empty names are skipped. Raises std::runtime_error "no name
// ends within 4096 bytes" (the path limit) where as many bytes come
// without a name ending, empty names among them, so that a list without
// separators or one of separators only is refused instead of read for
// ever; "cannot read standard input" where in fails.
std::vector<std::string> ReadNameList(std::istream& in, bool nulSeparated);
// The same from an open descriptor, which shows a folder, a closed
// descriptor or a failing read as the error it is: raises
// std::system_error with what the system said.
std::vector<std::string> ReadNameList(int fd, bool nulSeparated);

// Every file under folder, at any depth, whose extension is one of
// extensions (lower case, with their dot; the file's own in any case), in a
// stable order: path by path, folder by folder, names compared byte by
// byte. Entries whose names start with "." are skipped, files and folders
// alike. Links to files count; links to folders are not followed. A folder
// that cannot be read (folder itself among them) takes its place in the
// order as an entry with unreadable set; the walk goes on past it.
std::vector<SourceFile> FilesUnder(const std::string& folder, const std::vector<std::string>& extensions);

// Whether path names a folder (following links).
bool IsFolder(const std::string& path);

// The name a named folder keeps under an output folder, as `cp -r` keeps
// it: its last component ("pics/" and "a/pics" give "pics"); "" where it
// has none of its own ("." , "..", "/").
std::string OwnFolderName(const std::string& folder);
