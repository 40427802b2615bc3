#include "cli/options.h"

#include <array>
#include <utility>

#include "cli/arguments.h"

namespace {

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

template <typename Table, typename Value>
void ApplyName(const Table& table, const CLI::Option* option, const std::string& word, const char* what, Value& value) {
  if (option->count() == 0) return;
  auto found = Find(table, word);
  if (!found) throw UsageError("unknown " + std::string(what) + " '" + word + "' (choose " + Names(table) + ")");
  value = *found;
}

}  // namespace

std::optional<TPaletteReduction> ReductionByName(const std::string& name) { return Find(kReductions, name); }
std::optional<TDitherKind> DitherByName(const std::string& name) { return Find(kDithers, name); }
std::optional<TEncoderKind> EncoderByName(const std::string& name) { return Find(kEncoders, name); }
std::vector<std::string> ReductionNames() { return NameList(kReductions); }
std::vector<std::string> DitherNames() { return NameList(kDithers); }
std::vector<std::string> EncoderNames() { return NameList(kEncoders); }

SettingsOptions::SettingsOptions(CLI::App& app)
    : encoderOption_(app.add_option("--encoder", encoder_, Names(kEncoders))),
      reductionOption_(app.add_option("--reduction", reduction_, Names(kReductions))),
      ditherOption_(app.add_option("--dither", dither_, Names(kDithers))),
      bitsOption_(app.add_option("--bits", bits_, "1 to 8")),
      colorsOption_(app.add_option("--colors", colors_, "2 to 256")) {
  // As before CLI11: the last of a repeated option counts.
  for (CLI::Option* option : {encoderOption_, reductionOption_, ditherOption_, bitsOption_, colorsOption_}) {
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
}

void SettingsOptions::Apply(ConvertOptions& options) const {
  ApplyName(kEncoders, encoderOption_, encoder_, "encoder", options.encoder);
  ApplyName(kReductions, reductionOption_, reduction_, "reduction", options.reduction);
  ApplyName(kDithers, ditherOption_, dither_, "dither", options.dither);
  if (bitsOption_->count() != 0) {
    if (bits_.size() != 1 || bits_[0] < '1' || bits_[0] > '8') {
      throw UsageError("invalid --bits '" + bits_ + "' (1 to 8)");
    }
    options.reductionBits = bits_[0] - '0';
  }
  if (colorsOption_->count() != 0) {
    const bool digits =
        !colors_.empty() && colors_.size() <= 3 && colors_.find_first_not_of("0123456789") == std::string::npos;
    const int colors = digits ? std::stoi(colors_) : 0;
    if (colors < 2 || colors > 256) throw UsageError("invalid --colors '" + colors_ + "' (2 to 256)");
    if (options.reduction != prBest) throw UsageError("--colors needs --reduction best");
    options.colors = colors;
  }
}

std::string SettingsHelp() {
  return "  --encoder lzw|rle      image-data encoder of written GIFs (default lzw)\n"
         "  --reduction METHOD     palette for true-color pictures (default websafe):\n"
         "                         keep, system20, halftone, systemgray, blackwhite,\n"
         "                         grayramp, websafe, octree, octreesystem, best\n"
         "  --dither KIND          pixel mapping of the reduction (default closest):\n"
         "                         closest, floyd-steinberg, stucki, sierra, jajuni,\n"
         "                         steve-arche, burkes, none (as closest)\n"
         "  --bits N               colors of the octree palette: at most 2 to the power N,\n"
         "                         N from 1 to 8 (default 8)\n"
         "  --colors N             colors of the best palette: at most N, 2 to 256\n"
         "                         (default 256)\n";
}
