/*
 * Reads folders, matches and sorts file names, and finds the mounted volumes for the file
 * controls. Names stay raw bytes wherever they go to the system and are decoded only for matching,
 * sorting and display. ReadFolder yields sorted files and folders, which MatchingFiles then
 * filters by a mask; SystemVolumes feeds the mount table through ParseVolumes, and VolumeOf
 * assigns a folder to one of the results. Paths are compared as text, so they should have gone
 * through NormalFolder first. Failures to open, read or enter a folder are thrown as EInOutError
 * with the errno value.
 */
#include "window/folder_reading.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

#include "window/window_texts.h"

namespace {

// "*" and "?" over code points, both sides already case-folded.
bool WildcardMatches(const QList<uint>& name, const QList<uint>& pattern) {
  // Greedy with one backtrack point, the last "*" seen: linear in practice.
  qsizetype n = 0;
  qsizetype p = 0;
  qsizetype starP = -1;
  qsizetype starN = 0;
  while (n < name.size()) {
    // A "*" in the pattern is kept out of the literal comparison, so it stays a wildcard even
    // where the name itself has a "*".
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star first takes nothing; each later mismatch returns here and lets it take one
      // character more. With "*.c" on "a.b.c" the first dot fails at "b", and the star grows until
      // it covers "a.b".
      starP = p++;
      starN = n;
    } else if (starP >= 0) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up, so whatever is left of the pattern, trailing stars aside, means no match.
  return p == pattern.size();
}

// Closes the directory on every way out of ReadFolder, exceptions included.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool IsHidden(const char* name) { return name[0] == '.'; }

// Kinds of file system that hold no user files.
const std::set<std::string>& PseudoFileSystems() {
  static const std::set<std::string> kinds = {
      "autofs",   "binfmt_misc", "bpf",        "cgroup",    "cgroup2",  "configfs", "debugfs", "devpts",
      "devtmpfs", "efivarfs",    "fusectl",    "hugetlbfs", "mqueue",   "nsfs",     "proc",    "pstore",
      "ramfs",    "rpc_pipefs",  "securityfs", "selinuxfs", "squashfs", "sysfs",    "tmpfs",   "tracefs"};
  return kinds;
}

// Kinds that hold files without a device node behind them.
bool IsNetworkFileSystem(const std::string& kind) {
  static const std::set<std::string> kinds = {"nfs", "nfs4",     "cifs", "smb3",      "smbfs",
                                              "9p",  "virtiofs", "ceph", "glusterfs", "afs"};
  // rfind with position 0 is a prefix test, so "fuse.sshfs" and every other "fuse." kind counts.
  return kinds.count(kind) != 0 || kind.rfind("fuse.", 0) == 0 || kind == "fuseblk";
}

bool Within(const std::string& point, const std::string& area) {
  // The added slash keeps "/devices" from counting as inside "/dev".
  return point == area || point.rfind(area + "/", 0) == 0;
}

// Removable media are mounted under /run/media by some desktops.
bool UnderSystemArea(const std::string& point) {
  // Has to come before the loop, where "/run" would cover it.
  if (Within(point, "/run/media")) return false;
  for (const char* area : {"/proc", "/sys", "/dev", "/run"}) {
    if (Within(point, area)) return true;
  }
  return false;
}

// /proc/mounts writes space, tab, newline and backslash as \ooo.
std::string DecodeMountField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // A first digit of at most 3 keeps the value within a byte. "\040" gives 0 * 64 + 4 * 8 + 0 =
    // 32, a space; a backslash without three such digits is copied as it stands.
    const bool octal = field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
                       field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7';
    if (octal) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace

EInOutError::EInOutError(int code) : Exception(texts::kIOErrorPrefix + std::to_string(code)), code_(code) {}

// For showing and comparing only: bytes that do not decode may not survive the way back, so system
// calls take the raw name.
QString DisplayName(const std::string& rawName) { return QFile::decodeName(QByteArray::fromStdString(rawName)); }

namespace {

// A mask's patterns, split and case-folded once for a whole folder.
std::vector<QList<uint>> CompileMask(const QString& mask) {
  std::vector<QList<uint>> patterns;
  for (const QString& pattern : mask.split(u';', Qt::SkipEmptyParts)) {
    // Code points rather than UTF-16 units, so that "?" takes one whole character. "*.BMP; *.jpg"
    // becomes "*.bmp" and "*.jpg"; an empty mask has no patterns and matches nothing.
    patterns.push_back(pattern.trimmed().toCaseFolded().toUcs4());
  }
  return patterns;
}

bool AnyMatches(const QString& name, const std::vector<QList<uint>>& patterns) {
  const QList<uint> folded = name.toCaseFolded().toUcs4();
  return std::any_of(patterns.begin(), patterns.end(),
                     [&folded](const QList<uint>& pattern) { return WildcardMatches(folded, pattern); });
}

// Sorts names by NameLess, decoding and folding each name once rather than
// at every comparison.
void SortByName(std::vector<std::string>& names) {
  struct Keyed {
    QString folded;
    std::string raw;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(names.size());
  // Braced initializers are evaluated left to right, so the name is decoded before it is moved
  // away.
  for (std::string& name : names) keyed.push_back({DisplayName(name).toCaseFolded(), std::move(name)});
  // Must order as NameLess does. Names equal but for case fall back to their bytes, which puts
  // "A.bmp" before "a.bmp".
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    const int folded = QString::compare(a.folded, b.folded, Qt::CaseSensitive);
    return folded != 0 ? folded < 0 : a.raw < b.raw;
  });
  for (size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].raw);
}

}  // namespace

// Compiles the mask on each call; for a whole folder MatchingFiles does it once.
bool MaskMatches(const QString& name, const QString& mask) { return AnyMatches(name, CompileMask(mask)); }

bool NameLess(const std::string& a, const std::string& b) {
  const int folded = QString::compare(DisplayName(a).toCaseFolded(), DisplayName(b).toCaseFolded(), Qt::CaseSensitive);
  return folded != 0 ? folded < 0 : a < b;
}

FolderEntries ReadFolder(const std::string& folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) throw EInOutError(errno);
  FolderEntries entries;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) throw EInOutError(errno);
      break;
    }
    // Also drops "." and "..", which readdir lists too.
    if (IsHidden(entry->d_name)) continue;
    // The entry's kind comes with it on most file systems; links (followed:
    // a dangling one fails and is left out) and unknown kinds take a stat.
    unsigned char kind = entry->d_type;
    if (kind != DT_REG && kind != DT_DIR) {
      struct stat st {};
      // Looked up relative to the open directory, so the process's current directory does not
      // matter.
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) != 0) continue;
      // Sockets, pipes and devices become DT_UNKNOWN and end up in neither list.
      kind = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (kind == DT_REG) {
      entries.files.emplace_back(entry->d_name);
    } else if (kind == DT_DIR) {
      entries.folders.emplace_back(entry->d_name);
    }
  }
  SortByName(entries.files);
  SortByName(entries.folders);
  return entries;
}

std::vector<std::string> MatchingFiles(const FolderEntries& entries, const QString& mask) {
  const std::vector<QList<uint>> patterns = CompileMask(mask);
  std::vector<std::string> matching;
  // Keeps the order of entries.files, so the result needs no sorting of its own.
  for (const std::string& name : entries.files) {
    if (AnyMatches(DisplayName(name), patterns)) matching.push_back(name);
  }
  return matching;
}

std::string NormalFolder(const std::string& path) {
  std::string absolute = path;
  // A relative path is taken from the current directory, and an empty one gives that directory
  // itself.
  if (absolute.empty() || absolute.front() != '/') {
    const std::string here = CurrentFolder();
    absolute = here == "/" ? "/" + path : here + "/" + path;
  }
  std::vector<std::string> parts;
  std::istringstream in(absolute);
  for (std::string part; std::getline(in, part, '/');) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // ".." at the root stays there. This works on the text alone, without resolving links:
      // "/a//b/../c/" becomes "/a/c".
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  std::string normal;
  for (const std::string& part : parts) normal += "/" + part;
  return normal.empty() ? "/" : normal;
}

std::vector<std::string> FolderChain(const std::string& folder) {
  std::vector<std::string> chain = {"/"};
  const std::string normal = NormalFolder(folder);
  if (normal == "/") return chain;
  // Starts past the root's slash and cuts before each later one: "/home/user" gives "/", "/home"
  // and, after the loop, the whole path.
  for (size_t slash = normal.find('/', 1); slash != std::string::npos; slash = normal.find('/', slash + 1)) {
    chain.push_back(normal.substr(0, slash));
  }
  chain.push_back(normal);
  return chain;
}

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE only means that the buffer is too small; on other failures, such as a current
    // directory that was removed, the root stands in.
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

void EnterFolder(const std::string& folder) {
  // Changes the directory of the whole process, so relative names used afterwards resolve in this
  // folder.
  if (::chdir(folder.c_str()) != 0) throw EInOutError(errno);
}

std::vector<std::string> ParseVolumes(const std::string& mountsText) {
  std::vector<std::string> found;
  std::istringstream lines(mountsText);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string source, point, kind;
    if (!(fields >> source >> point >> kind)) continue;
    // Decoded only after the split, as a space in the mount point would otherwise break it into
    // two fields.
    point = DecodeMountField(point);
    // The root is skipped here because it is put in front at the end, whatever the table says.
    if (point.empty() || point.front() != '/' || point == "/" || UnderSystemArea(point)) continue;
    if (PseudoFileSystems().count(kind) != 0) continue;
    if (source.rfind("/dev/", 0) != 0 && !IsNetworkFileSystem(kind)) continue;
    found.push_back(NormalFolder(point));
  }
  // Sorting brings together mount points listed more than once, as unique removes only neighbours.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  found.insert(found.begin(), "/");
  return found;
}

std::vector<std::string> SystemVolumes() {
  std::ifstream in("/proc/mounts");
  // If the table cannot be opened the text is empty, and ParseVolumes still returns the root.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> volumes;
  for (const std::string& point : ParseVolumes(text)) {
    struct stat st {};
    // Leaves out mount points that cannot be reached or are not directories, such as a single file
    // mounted over another.
    if (point == "/" || (::stat(point.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) volumes.push_back(point);
  }
  return volumes;
}

std::string VolumeOf(const std::string& folder, const std::vector<std::string>& volumes) {
  std::string best = "/";
  for (const std::string& volume : volumes) {
    const bool holds = volume == "/" || folder == volume || folder.rfind(volume + "/", 0) == 0;
    // The longest match wins, since mounts nest: with "/mnt" and "/mnt/usb", the folder
    // "/mnt/usb/pics" belongs to "/mnt/usb".
    if (holds && volume.size() > best.size()) best = volume;
  }
  return best;
}
