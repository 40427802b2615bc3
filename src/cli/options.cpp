/*
 * Turns a command's words into a CommandRequest and writes the options' help, both from one table
 * of declarations. ParseOptions registers the entries that the command has and the words may name,
 * lets CLI11 split the words, then calls each given entry's apply function, which checks the value
 * and stores it in the request. OptionsHelp walks the same table for the text. The small name
 * tables at the top serve the apply functions, the hints and the lookups by name. A value that
 * does not fit is reported by throwing UsageError.
 */
#include "cli/options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "app/picture_kind.h"
#include "cli/arguments.h"
#include "cli/color_names.h"
#include "platform/cpus.h"
#include "resize/resize.h"

namespace {

// Names are matched exactly, case included, and the order here is the order in which hints and
// error messages list them.
constexpr std::array<std::pair<const char*, TPaletteReduction>, 10> kReductions = {{
    {"keep", prKeep},
    {"system20", prSystem20},
    {"halftone", prHalftone},
    {"systemgray", prSystemGray},
    {"blackwhite", prBlackWhite},
    {"grayramp", prGrayRamp},
    {"websafe", prWebSafe},
    {"octree", prOctree},
    {"octreesystem", prOctreeSystem},
    {"best", prBest},
}};

// closest and none give the same dkClosest, so the table works from name to value but cannot tell
// which name was typed.
constexpr std::array<std::pair<const char*, TDitherKind>, 8> kDithers = {{
    {"closest", dkClosest},
    {"floyd-steinberg", dkFloydSteinberg},
    {"stucki", dkStucki},
    {"sierra", dkSierra},
    {"jajuni", dkJaJuNi},
    {"steve-arche", dkSteveArche},
    {"burkes", dkBurkes},
    {"none", dkClosest},
}};

constexpr std::array<std::pair<const char*, TEncoderKind>, 2> kEncoders = {{{"lzw", ekLZW}, {"rle", ekRLE}}};

// Scans the table from the top and returns the first match. The std::string on one side makes ==
// compare text and not pointers. An unknown name gives nullopt and leaves the error to the caller.
template <typename Table>
auto Find(const Table& table, const std::string& name) -> std::optional<typename Table::value_type::second_type> {
  for (const auto& [key, value] : table) {
    if (name == key) return value;
  }
  return std::nullopt;
}

template <typename Table>
std::vector<std::string> NameList(const Table& table) {
  std::vector<std::string> names;
  for (const auto& entry : table) names.emplace_back(entry.first);
  return names;
}

template <typename Table>
std::string Names(const Table& table) {
  std::string names;
  for (const auto& entry : table) {
    if (!names.empty()) names += ", ";
    names += entry.first;
  }
  return names;
}

// Looks word up and stores the result in the request field the caller passes. An unknown word
// throws before value is touched, and the message lists the table's names, so a new table row
// shows up there by itself.
template <typename Table, typename Value>
void ApplyName(const Table& table, const std::string& word, const char* what, Value& value) {
  auto found = Find(table, word);
  if (!found) throw UsageError("unknown " + std::string(what) + " '" + word + "' (choose " + Names(table) + ")");
  value = *found;
}

int ParseJobs(const std::string& text) {
  // Digits only, so signs and spaces are refused, and at most four of them, so the count stays
  // within 9999 and stoi cannot overflow.
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) {
    throw UsageError("invalid job count '" + text + "'");
  }
  const int jobs = std::stoi(text);
  // 0 in any accepted spelling, 00 too, becomes what UsableCpus() returns.
  return jobs == 0 ? UsableCpus() : jobs;
}

// A whole number from min to max, written in decimal digits only.
bool ParseNumber(const std::string& text, int min, int max, int& value) {
  // Nine digits reach 999999999 at most, which a 32-bit int holds, so stoi cannot throw. The price
  // is that 0000000001, ten characters, is refused.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // Stored before the range test: after a false return value may hold the out-of-range number, so
  // callers must not use it then.
  value = std::stoi(text);
  return value >= min && value <= max;
}

std::string Lowered(std::string text) {
  // tolower is undefined for negative values, which bytes from 0x80 up are where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "rgb(r,g,b)", each a whole number from 0 to 255, spaces allowed around
// them, as ImageMagick writes and reads it.
std::optional<TColor> RgbFunction(const std::string& text) {
  if (text.size() < 5 || text.compare(0, 4, "rgb(") != 0 || text.back() != ')') return std::nullopt;
  int parts[3];
  size_t at = 4;
  for (int i = 0; i < 3; ++i) {
    const size_t end = text.find(i < 2 ? ',' : ')', at);
    if (end == std::string::npos) return std::nullopt;
    std::string part = text.substr(at, end - at);
    // For a part of spaces alone the first erase empties it; find_last_not_of then gives npos,
    // whose + 1 wraps to 0, and ParseNumber refuses the empty text.
    part.erase(0, part.find_first_not_of(' '));
    part.erase(part.find_last_not_of(' ') + 1);
    if (!ParseNumber(part, 0, 255, parts[i])) return std::nullopt;
    at = end + 1;
  }
  // The search stops at the first closing parenthesis, so rgb(1,2,3)) passes the checks above and
  // is turned down here for the character left over.
  if (at != text.size()) return std::nullopt;
  return RGB(static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]), static_cast<uint8_t>(parts[2]));
}

// A color name (any case), #rrggbb, #rgb or rgb(r,g,b), as a TColor (red
// in the low byte).
TColor ParseBackground(const std::string& given) {
  const std::string text = Lowered(given);
  if (const std::optional<TColor> named = ColorByName(text)) return *named;
  if (const std::optional<TColor> rgb = RgbFunction(text)) return *rgb;
  // Checked up front because stoul would stop quietly at a bad digit, reading #12345g as 0x12345.
  const bool hex =
      text.size() > 1 && text[0] == '#' && text.find_first_not_of("0123456789abcdef", 1) == std::string::npos;
  if (hex && text.size() == 7) {
    const uint32_t rgb = static_cast<uint32_t>(std::stoul(text.substr(1), nullptr, 16));
    // Swaps red and blue: #ff8000 is read as 0xFF8000, red 0xFF moves down to the low byte, green
    // 0x80 stays in the middle, and the result is 0x0080FF.
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
  }
  if (hex && text.size() == 4) {
    // Each digit doubled: #f80 is #ff8800.
    const auto digit = [&](size_t i) { return static_cast<uint8_t>(std::stoul(text.substr(i, 1), nullptr, 16) * 17); };
    // Position 0 is the #. Times 17 repeats a hex digit: 8 becomes 136, which is 0x88, and f
    // becomes 255.
    return RGB(digit(1), digit(2), digit(3));
  }
  throw UsageError("invalid --background '" + given + "' (a color name, #rrggbb or rgb(r,g,b))");
}

// --frame's value: N, -N, last, N-M or all.
void ApplyFrame(const std::string& value, ConvertOptions& options) {
  constexpr int kMost = 999999999;
  // Reset first, so a single frame leaves no range from an earlier value. all keeps firstFrame 1
  // and lastFrame 0, while N-M stores a lastFrame of at least 1, so 0 beside allFrames marks a
  // range without an upper end.
  options.allFrames = false;
  options.firstFrame = 1;
  options.lastFrame = 0;
  int number = 0;
  if (value == "all") {
    options.allFrames = true;
    return;
  }
  if (value == "last") {
    options.frame = -1;
    return;
  }
  // -3 is parsed as 3 and stored as -3. The minimum of 1 refuses -0, which would otherwise be
  // stored as frame 0.
  if (value.size() > 1 && value[0] == '-' && ParseNumber(value.substr(1), 1, kMost, number)) {
    options.frame = -number;
    return;
  }
  // Stores straight into options.frame. A range such as 2-4 fails on its dash before anything is
  // stored.
  if (ParseNumber(value, 1, kMost, options.frame)) return;
  const size_t dash = value.find('-');
  int last = 0;
  // For 2-4 the dash is at 1, number becomes 2 and last 4. The first half must be parsed before
  // the second, which takes number as its minimum: that refuses 4-2 but accepts 3-3.
  if (dash != std::string::npos && ParseNumber(value.substr(0, dash), 1, kMost, number) &&
      ParseNumber(value.substr(dash + 1), number, kMost, last)) {
    options.allFrames = true;
    options.firstFrame = number;
    options.lastFrame = last;
    return;
  }
  throw UsageError("invalid --frame '" + value + "' (a frame number from 1, -N, last, N-M or all)");
}

// The names of --background the completion offers first and the manual
// lists: CSS's sixteen basic colors and orange.
std::vector<std::string> BasicColorNames() {
  return {"white", "black", "gray", "silver", "red",  "maroon",  "yellow", "olive", "lime",
          "green", "aqua",  "teal", "blue",   "navy", "fuchsia", "purple", "orange"};
}

// A kind as --to names it: its targets' extension without the dot.
std::string KindWord(const KindEntry& kind) { return std::string(kind.codec.extensions.front().substr(1)); }

// The kinds as --to names them, lastSeparator before the last: "bmp, jpg or gif".
std::string KindWords(const char* lastSeparator, const char* separator) {
  const std::span<const KindEntry> kinds = PictureKinds();
  std::string words;
  for (size_t i = 0; i < kinds.size(); ++i) {
    // lastSeparator goes before the final kind, so with two kinds it is the one separator used; a
    // lone kind gets none.
    if (i > 0) words += i + 1 == kinds.size() ? lastSeparator : separator;
    words += KindWord(kinds[i]);
  }
  return words;
}

// "-d,--direction" as the help shows it: "-d, --direction".
std::string ShownNames(const std::string& names) {
  std::string shown;
  for (char c : names) shown += c == ',' ? std::string(", ") : std::string(1, c);
  return shown;
}

// The help's column of descriptions.
constexpr size_t kHelpColumn = 25;

// Words filled into lines of at most width characters, '\n' between them;
// a '_' in a word is a space that never breaks.
std::string Wrap(const std::string& text, size_t width) {
  std::string wrapped, line;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    // Done after the split at white space, so the new spaces stay inside the word and no line
    // breaks there.
    std::replace(word.begin(), word.end(), '_', ' ');
    // The 1 is the joining space. A word longer than width is not cut but gets a line of its own.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      wrapped += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  // The last line comes without a newline, as OptionsHelp adds one after each line itself.
  return wrapped + line;
}

// -d's help: the directions' indexes as the table has them.
std::string DirectionHelp() {
  std::string indexes;
  for (const Direction& direction : Directions()) {
    if (!indexes.empty()) indexes += ", ";
    // The underscore ties an index to its direction, so Wrap cannot put them on two lines.
    indexes += std::to_string(DirectionIndex(direction.id)) + "_" + direction.compact;
  }
  // Wrapped to 80 - 25 = 55 characters, what is left of an 80-column line beside the label column.
  return Wrap("a label (\"gif_->_bmp\"), its compact form (gif2bmp) or its index 0-" +
                  std::to_string(kDirectionCount - 1) + ": " + indexes +
                  "; a file whose content is of another kind fails, naming both kinds",
              80 - kHelpColumn);
}

// The order of the entries is both the order of the help and the order in which ParseOptions
// applies values, whatever order they were typed in. Some apply functions read what an earlier
// entry stored, so moving an entry can change behaviour: --to looks at -d's direction, --colors at
// --reduction's method. The short name -o stands in two entries; CLI11 refuses a name added twice
// to one app, so their commands must not overlap.
std::vector<OptionDeclaration> MakeDeclarations() {
  using O = OptionDeclaration;
  using R = CommandRequest;
  const auto directionNames = [] {
    std::vector<std::string> names;
    for (const Direction& direction : Directions()) names.emplace_back(direction.compact);
    return names;
  };
  return {
      {.names = "-d,--direction",
       .form = O::kValue,
       .value = "DIRECTION",
       .hint = "a direction such as gif2bmp",
       .help = DirectionHelp(),
       .values = directionNames,
       .apply =
           [](const std::string& value, R& request) {
             // Any case, and jpeg for jpg: "JPEG2BMP" is jpg2bmp.
             std::string word = Lowered(value);
             // Each replacement shortens the word by one letter, so the loop ends.
             for (size_t at; (at = word.find("jpeg")) != std::string::npos;) word.replace(at, 4, "jpg");
             request.direction = ParseDirection(word);
             if (!request.direction) {
               std::string names;
               for (const Direction& direction : Directions())
                 names += std::string(names.empty() ? "" : ", ") + direction.compact;
               throw UsageError("unknown direction '" + value + "' (choose " + names + ")");
             }
             // request.direction records that -d was given, which --to tests; run.direction holds
             // the direction to use, and --to may replace it.
             request.run.direction = *request.direction;
           }},
      {.names = "--to",
       .form = O::kValue,
       .value = KindWords("|", "|"),
       .hint = KindWords(" or ", ", "),
       .help = "instead of -d: each file goes from the kind its content\n"
               "shows to this kind (one run takes a mixed folder)",
       .values =
           [] {
             std::vector<std::string> names;
             for (const KindEntry& kind : PictureKinds()) names.push_back(KindWord(kind));
             return names;
           },
       .apply =
           [](const std::string& value, R& request) {
             // An unknown kind throws here, so it is reported ahead of a clash with -d.
             request.run.targetKind = KindByName(value);
             if (request.direction) throw UsageError("-d and --to exclude each other");
             // A direction to that kind: what the run falls back on where a
             // file's content gives none.
             request.run.direction = DirectionWriting(request.run.targetKind).value_or(request.run.direction);
           }},
      {.names = "-o,--output-dir",
       .form = O::kValue,
       .value = "DIR",
       .hint = "a folder",
       .help = "targets go into DIR (made as needed) instead of beside\n"
               "their sources; with -r, under the folders they were\n"
               "found in below each named folder",
       .apply =
           [](const std::string& value, R& request) {
             if (value.empty()) throw UsageError("invalid --output-dir ''");
             request.run.outputDir = value;
           }},
      {.names = "--keep-dates",
       .help = "targets get their source's modification time",
       .apply = [](const std::string&, R& request) { request.run.options.keepDates = true; }},
      {.names = "--overwrite",
       .help = "an existing target is replaced, once the new one is\n"
               "complete, instead of skipping the file",
       .apply = [](const std::string&, R& request) { request.run.overwrite = true; }},
      {.names = "--encoder",
       .form = O::kValue,
       .value = "lzw|rle",
       .hint = Names(kEncoders),
       .help = "image-data encoder of written GIFs (default lzw)",
       .commands = cbConvert | cbCopy,
       .values = EncoderNames,
       .apply = [](const std::string& value,
                   R& request) { ApplyName(kEncoders, value, "encoder", request.run.options.encoder); }},
      {.names = "--reduction",
       .form = O::kValue,
       .value = "METHOD",
       .hint = Names(kReductions),
       .help = "palette for true-color pictures (default websafe):\n"
               "keep, system20, halftone, systemgray, blackwhite,\n"
               "grayramp, websafe, octree, octreesystem, best",
       .otherHelp = "palette for true-color pictures (default best):\n"
                    "keep, system20, halftone, systemgray, blackwhite,\n"
                    "grayramp, websafe, octree, octreesystem, best",
       .otherHelpCommands = cbAnimate,
       .commands = cbConvert | cbCopy | cbAnimate,
       .values = ReductionNames,
       .apply = [](const std::string& value,
                   R& request) { ApplyName(kReductions, value, "reduction", request.run.options.reduction); }},
      {.names = "--dither",
       .form = O::kValue,
       .value = "KIND",
       .hint = Names(kDithers),
       .help = "pixel mapping of the reduction (default closest):\n"
               "closest, floyd-steinberg, stucki, sierra, jajuni,\n"
               "steve-arche, burkes, none (as closest)",
       .commands = cbConvert | cbCopy | cbAnimate,
       .values = DitherNames,
       .apply = [](const std::string& value,
                   R& request) { ApplyName(kDithers, value, "dither", request.run.options.dither); }},
      {.names = "--bits",
       .form = O::kValue,
       .value = "N",
       .hint = "1 to 8",
       .help = "colors of the octree palette: at most 2 to the power N,\n"
               "N from 1 to 8 (default 8)",
       .commands = cbConvert | cbCopy | cbAnimate,
       .apply =
           [](const std::string& value, R& request) {
             // One character from 1 to 8, so 08 and +3 are refused, and subtracting '0' below
             // gives the number: '5' becomes 5.
             if (value.size() != 1 || value[0] < '1' || value[0] > '8') {
               throw UsageError("invalid --bits '" + value + "' (1 to 8)");
             }
             request.run.options.reductionBits = value[0] - '0';
           }},
      {.names = "--colors",
       .form = O::kValue,
       .value = "N",
       .hint = "2 to 256",
       .help = "colors of the best palette: at most N, 2 to 256\n"
               "(default 256)",
       .commands = cbConvert | cbCopy | cbAnimate,
       .apply =
           [](const std::string& value, R& request) {
             // Applied after --reduction, which is declared before it.
             if (!ParseNumber(value, 2, 256, request.run.options.colors)) {
               throw UsageError("invalid --colors '" + value + "' (2 to 256)");
             }
             // Tests the method in force, not whether --reduction was typed: a request that
             // already holds prBest before parsing passes with --colors alone.
             if (request.run.options.reduction != prBest) throw UsageError("--colors needs --reduction best");
           }},
      {.names = "-o,--output",
       .form = O::kValue,
       .value = "OUT.gif",
       .hint = "a file",
       .help = "the animation's file (- for standard output)",
       .commands = cbAnimate,
       .apply =
           [](const std::string& value, R& request) {
             if (value.empty()) throw UsageError("invalid --output ''");
             request.output = value;
           }},
      {.names = "--delay",
       .form = O::kValue,
       .value = "CS",
       .hint = "0 to 65535",
       .help = "hundredths of a second each frame shows (default 10)",
       .commands = cbAnimate,
       .apply =
           [](const std::string& value, R& request) {
             // ParseNumber writes into the request itself, so 70000 is stored before the throw;
             // the request is not to be used after a UsageError.
             if (!ParseNumber(value, 0, 65535, request.delay)) {
               throw UsageError("invalid --delay '" + value + "' (0 to 65535)");
             }
           }},
      {.names = "--loop",
       .form = O::kValue,
       .value = "N",
       .hint = "0 to 65535",
       .help = "times the animation plays over, 0 for ever (default 0)",
       .commands = cbAnimate,
       .apply =
           [](const std::string& value, R& request) {
             if (!ParseNumber(value, 0, 65535, request.loop)) {
               throw UsageError("invalid --loop '" + value + "' (0 to 65535)");
             }
           }},
      {.names = "--optimize",
       .help = "write the same frames, as a player shows them, in\n"
               "fewer bytes (never more than IN has; --encoder does\n"
               "not apply)",
       .commands = cbCopy,
       .apply = [](const std::string&, R& request) { request.optimize = true; }},
      {.names = "--quality",
       .form = O::kValue,
       .value = "N",
       .hint = "1 to 100",
       .help = "JPEG and WebP targets: libjpeg's and libwebp's quality,\n"
               "1 to 100 (default 90)",
       .apply =
           [](const std::string& value, R& request) {
             // --quality has this one field whether the target is JPEG or WebP.
             if (!ParseNumber(value, 1, 100, request.run.options.jpegQuality)) {
               throw UsageError("invalid --quality '" + value + "' (1 to 100)");
             }
           }},
      {.names = "--lossless",
       .help = "WebP targets: lossless (VP8L) instead of lossy;\n"
               "--quality then sets how hard libwebp tries",
       .apply = [](const std::string&, R& request) { request.run.options.lossless = true; }},
      {.names = "--background",
       .form = O::kValue,
       .value = "COLOR",
       .hint = "a color name, #rrggbb or rgb(r,g,b)",
       .help = "GIF sources: the color of transparent pixels and of the\n"
               "screen outside the frame: a CSS color name (white,\n"
               "black, gray, red, orange, ...; as ImageMagick reads\n"
               "them), #rrggbb, #rgb or rgb(r,g,b) (default: the\n"
               "picture as the document shows it); PNG and WebP\n"
               "sources: what their transparency is composed over in\n"
               "BMP, JPEG and GIF targets (default white)",
       .values = BasicColorNames,
       .apply = [](const std::string& value, R& request) { request.run.options.background = ParseBackground(value); }},
      {.names = "--frame",
       .form = O::kValue,
       .value = "N|-N|last|N-M|all",
       .hint = "a frame number from 1, -N, last, N-M or all",
       .help = "GIF and WebP sources: frame N (from 1; default 1) as a\n"
               "player shows it, over what the frames before it left;\n"
               "-N: the Nth from the last (-1 and last: the last); all:\n"
               "every frame, as NAME-0001.EXT, NAME-0002.EXT, ...;\n"
               "N-M: frames N to M so",
       .values =
           [] {
             return std::vector<std::string>{"last", "all"};
           },
       .apply = [](const std::string& value, R& request) { ApplyFrame(value, request.run.options); }},
      {.names = "--auto-orient",
       .help = "JPEG sources: turned and mirrored first as their EXIF\n"
               "orientation says",
       .commands = cbConvert | cbAnimate,
       .apply = [](const std::string&, R& request) { request.run.options.autoOrient = true; }},
      {.names = "--resize",
       .form = O::kValue,
       .value = "WxH|Wx|xH|N%",
       .hint = "WxH, Wx, xH or N%",
       .help = "resample (Lanczos-3) to fit inside W x H keeping the\n"
               "aspect (smaller pictures grow), to width W or height H,\n"
               "or to N percent; before a GIF target's reduction",
       .apply =
           [](const std::string& value, R& request) {
             request.run.options.resize = ParseResize(value);
             if (!request.run.options.resize) {
               throw UsageError("invalid --resize '" + value + "' (WxH, Wx, xH or N%)");
             }
           }},
      {.names = "--keep-going",
       .help = "convert every file that can be; report each failure;\n"
               "end with the line \"converted N, skipped N, failed N\"\n"
               "on standard output",
       .apply = [](const std::string&, R& request) { request.run.keepGoing = true; }},
      {.names = "-j,--jobs",
       .form = O::kValue,
       .value = "N",
       .hint = "a number",
       .help = "convert N files at a time (0: one per core; default 1)",
       .apply = [](const std::string& value, R& request) { request.run.jobs = ParseJobs(value); }},
      {.names = "-q,--quiet",
       .help = "no line for a file whose target exists (failures still\n"
               "print)",
       .apply = [](const std::string&, R& request) { request.quiet = true; }},
      {.names = "-r,--recursive",
       .help = "a folder among the files stands for every file under it\n"
               "with the source's extension (any case; .jpg and .jpeg\n"
               "for JPEG; with --to, those of the other kinds), in name\n"
               "order; names starting with \".\" are skipped unless named",
       .apply = [](const std::string&, R& request) { request.recursive = true; }},
      {.names = "--files-from",
       .form = O::kList,
       .value = "LIST",
       .hint = "a file, or - for standard input",
       .help = "also convert the files LIST names, one a line (- reads\n"
               "standard input)",
       .apply = [](const std::string& value, R& request) { request.fileLists.push_back(value); }},
      {.names = "-0,--null",
       .help = "the names in LIST are separated by NUL bytes, as\n"
               "`find -print0` writes them",
       .apply = [](const std::string&, R& request) { request.nulSeparated = true; }},
      {.names = "--json",
       .help = "one JSON object a line on standard output as each file\n"
               "ends, then a summary object (in place of --keep-going's\n"
               "line); the README and the manual page list the keys",
       .apply = [](const std::string&, R& request) { request.json = true; }},
      {.names = "--stdout",
       .help = "write the one FILE's target to standard output instead\n"
               "(the --keep-going summary then goes to standard error)",
       .apply = [](const std::string&, R& request) { request.toStandardOutput = true; }},
      {.names = "--strict",
       .help = "a file whose source is read with warnings (damaged\n"
               "content its reader takes anyway) fails: no target",
       .otherHelp = "a frame read with warnings (damaged content its\n"
                    "reader takes anyway) fails the command: no OUT",
       .otherHelpCommands = cbAnimate,
       .commands = cbConvert | cbAnimate,
       .apply = [](const std::string&, R& request) { request.run.strict = true; }},
      {.names = "-h,--help",
       .help = "this command's usage line and options",
       .commands = cbConvert | cbCopy | cbInfo | cbAnimate,
       .unlisted = cbCopy | cbInfo | cbAnimate,
       .apply = [](const std::string&, R& request) { request.help = true; }},
  };
}
}  // namespace

// Unlike ApplyName, these three report an unknown name by nullopt instead of throwing.
std::optional<TPaletteReduction> ReductionByName(const std::string& name) { return Find(kReductions, name); }
std::optional<TDitherKind> DitherByName(const std::string& name) { return Find(kDithers, name); }
std::optional<TEncoderKind> EncoderByName(const std::string& name) { return Find(kEncoders, name); }
std::vector<std::string> ReductionNames() { return NameList(kReductions); }
std::vector<std::string> DitherNames() { return NameList(kDithers); }
std::vector<std::string> EncoderNames() { return NameList(kEncoders); }

// Compares the lowered word with the kinds' extensions, minus their dot, until one fits, so JPEG
// and jpg lead to the same kind while .jpg matches none. A word that fits nothing throws, so
// callers need not test for an unknown kind. The message offers one word a kind, its first
// extension.
PictureKind KindByName(const std::string& given) {
  // Any case, and any of a kind's extensions names it: jpg and jpeg.
  const std::string name = Lowered(given);
  for (const KindEntry& kind : PictureKinds()) {
    for (std::string_view extension : kind.codec.extensions) {
      if (extension.substr(1) == name) return kind.codec.kind;
    }
  }
  throw UsageError("unknown kind '" + given + "' (choose " + KindWords(", ", ", ") + ")");
}

// Built on the first call and kept until the program ends, so the span, and the pointers to
// entries that ParseOptions keeps, stay valid.
std::span<const OptionDeclaration> OptionDeclarations() {
  static const std::vector<OptionDeclaration> declarations = MakeDeclarations();
  return declarations;
}

namespace {

// Whether a word of args may name the option of names ("-j,--jobs"):
// CLI11 reads "--jobs" and "--jobs=4" as the long name, and "-rj4" as
// short names (r, then j with the value 4), so any letter of a word with
// one dash may be one. The options that no word can name need not be
// known to CLI11, which spends more on learning an option (checking it
// against every one before) than on the rest of a small command's parse:
// words name such options nowhere, so they parse alike either way.
bool MayBeNamed(const std::string& names, const std::vector<std::string>& args) {
  for (size_t start = 0; start < names.size();) {
    // find gives npos at the last name, and min turns that into the end of names. In "-j,--jobs"
    // the pieces run from 0 to 2 and from 3 to 9.
    const size_t end = std::min(names.find(',', start), names.size());
    const std::string_view name(names.data() + start, end - start);
    start = end + 1;
    for (const std::string& word : args) {
      // Skips plain files and a lone -, which stands for standard input.
      if (word.size() < 2 || word[0] != '-') continue;
      if (name.size() > 2 && name.substr(0, 2) == "--") {
        // --jobs=4 is cut to --jobs; without an = the whole word is compared.
        const std::string_view given = std::string_view(word).substr(0, word.find('='));
        if (given == name) return true;
      } else if (name.size() == 2 && word[1] != '-' && word.find(name[1], 1) != std::string::npos) {
        // May say yes wrongly: in -dgif2jpg the j belongs to -d's value, yet -j is counted as
        // possible. That costs one needless registration, and ParseOptions skips the option later
        // by its count of 0. A wrong no would be worse: CLI11 would not know an option that was
        // typed.
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// Works in three passes: collect the entries this command has and the words may name, register
// them with CLI11 and parse, then apply the values to request. No apply function runs until the
// words have parsed as a whole. A UsageError from one of them leaves request partly filled, with
// the entries before it already applied.
void ParseOptions(CommandBit command, const std::vector<std::string>& args, CommandRequest& request) {
  struct Slot {
    const OptionDeclaration* declaration;
    CLI::Option* option = nullptr;
    // CLI11 writes the parsed words here: last for a kValue option, all for a kList one. A flag
    // uses neither and is read through its count.
    std::string last{};
    std::vector<std::string> all{};
  };
  std::vector<Slot> slots;
  for (const OptionDeclaration& declaration : OptionDeclarations()) {
    if ((declaration.commands & command) && MayBeNamed(declaration.names, args)) slots.push_back({&declaration});
  }
  CLI::App app;
  PrepareCommandApp(app);
  // The slots stay where they are from here on: the app refers to them.
  for (Slot& slot : slots) {
    const OptionDeclaration& declaration = *slot.declaration;
    switch (declaration.form) {
      // Without disable_flag_override, --json=false would count as an occurrence and so switch
      // JSON on below; with it CLI11 refuses the word.
      case OptionDeclaration::kFlag: slot.option = app.add_flag(declaration.names)->disable_flag_override(); break;
      case OptionDeclaration::kValue:
        // As before CLI11: the last of a repeated option counts.
        slot.option = app.add_option(declaration.names, slot.last, declaration.hint)
                          ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        break;
      case OptionDeclaration::kList:
        // One value an occurrence: the words after it are files.
        slot.option = app.add_option(declaration.names, slot.all, declaration.hint)->allow_extra_args(false);
        break;
    }
  }
  app.add_option("FILE", request.files);
  ParseCommandWords(app, args);
  // Values are checked before --help is looked at, as the options come.
  for (const Slot& slot : slots) {
    // Registered but not typed: MayBeNamed can be wrong, and applying such an entry would set a
    // flag nobody gave or reject an empty value.
    if (slot.option->count() == 0) continue;
    const std::string& names = slot.declaration->names;
    // The last name stands for the option: --jobs for "-j,--jobs", where the comma is at 2. For
    // "--to" rfind gives npos, whose + 1 wraps to 0, so the whole text is taken.
    request.given.push_back(names.substr(names.rfind(',') + 1));
    switch (slot.declaration->form) {
      case OptionDeclaration::kFlag: slot.declaration->apply({}, request); break;
      case OptionDeclaration::kValue: slot.declaration->apply(slot.last, request); break;
      case OptionDeclaration::kList:
        for (const std::string& value : slot.all) slot.declaration->apply(value, request);
        break;
    }
  }
}

std::string OptionsHelp(CommandBit command) {
  std::string help;
  for (const OptionDeclaration& declaration : OptionDeclarations()) {
    // An unlisted entry is left out of the help but still parsed: -h works for copy without
    // appearing here.
    if (!(declaration.commands & command) || (declaration.unlisted & command)) continue;
    std::string label = "  " + ShownNames(declaration.names);
    if (!declaration.value.empty()) label += " " + declaration.value;
    // The first line stands beside a label that leaves two spaces before
    // the column, else below it.
    const bool beside = label.size() + 2 <= kHelpColumn;
    // "  -j, --jobs N" is 14 characters and stays beside its text, padded with 11 spaces; "  -d,
    // --direction DIRECTION" is 27 and gets a line to itself.
    help += label;
    if (!beside) help += "\n";
    // otherHelp replaces the text for commands where the default or the effect differs, as
    // --reduction does for animate.
    const std::string& text = (declaration.otherHelpCommands & command) ? declaration.otherHelp : declaration.help;
    size_t start = 0;
    for (bool first = true;; first = false) {
      const size_t end = text.find('\n', start);
      help += first && beside ? std::string(kHelpColumn - label.size(), ' ') : std::string(kHelpColumn, ' ');
      // On the last line end is npos, and the count end - start still reaches past the end of
      // text, so substr takes the rest. The exit test comes after the line is added, so that line
      // is not lost.
      help += text.substr(start, end - start) + "\n";
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return help;
}
