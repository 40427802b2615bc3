#pragma once
// What the window's file controls read from the file system: folder
// contents, the file mask, folder paths and the mounted volumes. Names are
// kept as the raw bytes the system gives, so that loading, saving and
// deleting reach exactly the listed file; QString only for showing and
// comparing them.

#include <QString>
#include <string>
#include <vector>

#include "platform/exceptions.h"

// "I/O error %d": a folder that cannot be entered or read; the number is
// the system's error number (errno: 2 for a vanished folder, 13 for one we
// may not read, 20 for a name that is no longer a folder).
class EInOutError : public Exception {
 public:
  explicit EInOutError(int code);
  int Code() const { return code_; }

 private:
  int code_;
};

// A name as the window shows it (file names are UTF-8 here).
QString DisplayName(const std::string& rawName);

// Whether name matches any pattern of mask (patterns separated by ";",
// "*" any run of characters, "?" exactly one), without regard to case.
bool MaskMatches(const QString& name, const QString& mask);

// The lists' order: by name without regard to case; names that differ only
// in case keep a fixed order among themselves.
bool NameLess(const std::string& a, const std::string& b);

struct FolderEntries {
  std::vector<std::string> files;    // plain files and links to them
  std::vector<std::string> folders;  // folders and links to them
};

// The entries of folder, without hidden ones (names starting with "."),
// without devices, sockets, pipes and dangling links, each list sorted by
// NameLess. Throws EInOutError when the folder cannot be read.
FolderEntries ReadFolder(const std::string& folder);

// The files of entries that match mask, in the same order.
std::vector<std::string> MatchingFiles(const FolderEntries& entries, const QString& mask);

// An absolute path without ".", ".." or a trailing "/" (except "/" itself);
// relative paths are taken from the current directory.
std::string NormalFolder(const std::string& path);

// The folders from "/" down to folder itself: "/", "/home", "/home/kim".
std::vector<std::string> FolderChain(const std::string& folder);

// The process's current directory; "/" when it has vanished.
std::string CurrentFolder();

// Makes folder the current directory; throws EInOutError.
void EnterFolder(const std::string& folder);

// The volumes in a /proc/mounts text: "/" first, then the mount points of
// file systems that hold files (on a device, or over the network), in path
// order. Kernel, memory and image file systems and the system areas under
// /proc, /sys, /dev and /run (but for /run/media) are left out.
std::vector<std::string> ParseVolumes(const std::string& mountsText);

// ParseVolumes of this system's mount table, only the mount points that
// are folders (bind mounts of single files are not volumes).
std::vector<std::string> SystemVolumes();

// The volume among volumes that holds folder (the longest mount point
// above or at it); "/" when none does.
std::string VolumeOf(const std::string& folder, const std::vector<std::string>& volumes);
