#include "cli/options.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<const char*, TPaletteReduction>, 9> kReductions = {{
    {"keep", prKeep},
    {"system20", prSystem20},
    {"halftone", prHalftone},
    {"systemgray", prSystemGray},
    {"blackwhite", prBlackWhite},
    {"grayramp", prGrayRamp},
    {"websafe", prWebSafe},
    {"octree", prOctree},
    {"octreesystem", prOctreeSystem},
}};

constexpr std::array<std::pair<const char*, TDitherKind>, 7> kDithers = {{
    {"closest", dkClosest},
    {"floyd-steinberg", dkFloydSteinberg},
    {"stucki", dkStucki},
    {"sierra", dkSierra},
    {"jajuni", dkJaJuNi},
    {"steve-arche", dkSteveArche},
    {"burkes", dkBurkes},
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
std::string Names(const Table& table) {
  std::string names;
  for (const auto& entry : table) {
    if (!names.empty()) names += ", ";
    names += entry.first;
  }
  return names;
}

// "--name value" or "--name=value": true with the value when args[i] is
// that option.
bool TakeValue(const std::vector<std::string>& args, size_t& i, const std::string& name, std::string& value,
               bool& missing) {
  const std::string& arg = args[i];
  if (arg == name) {
    if (i + 1 >= args.size()) {
      missing = true;
      return true;
    }
    value = args[++i];
    return true;
  }
  if (arg.rfind(name + "=", 0) == 0) {
    value = arg.substr(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

std::optional<TPaletteReduction> ReductionByName(const std::string& name) { return Find(kReductions, name); }
std::optional<TDitherKind> DitherByName(const std::string& name) { return Find(kDithers, name); }
std::optional<TEncoderKind> EncoderByName(const std::string& name) { return Find(kEncoders, name); }

bool ParseSettingsOption(const std::vector<std::string>& args, size_t& i, ConvertOptions& options,
                         std::string& problem) {
  std::string value;
  bool missing = false;
  if (TakeValue(args, i, "--encoder", value, missing)) {
    auto kind = EncoderByName(value);
    if (missing) problem = "option --encoder needs a value (" + Names(kEncoders) + ")";
    else if (!kind) problem = "unknown encoder '" + value + "' (choose " + Names(kEncoders) + ")";
    else options.encoder = *kind;
    return true;
  }
  if (TakeValue(args, i, "--reduction", value, missing)) {
    auto method = ReductionByName(value);
    if (missing) problem = "option --reduction needs a value (" + Names(kReductions) + ")";
    else if (!method) problem = "unknown reduction '" + value + "' (choose " + Names(kReductions) + ")";
    else options.reduction = *method;
    return true;
  }
  if (TakeValue(args, i, "--dither", value, missing)) {
    auto kind = DitherByName(value);
    if (missing) problem = "option --dither needs a value (" + Names(kDithers) + ")";
    else if (!kind) problem = "unknown dither '" + value + "' (choose " + Names(kDithers) + ")";
    else options.dither = *kind;
    return true;
  }
  if (TakeValue(args, i, "--bits", value, missing)) {
    if (missing) {
      problem = "option --bits needs a value (1 to 8)";
    } else if (value.size() != 1 || value[0] < '1' || value[0] > '8') {
      problem = "invalid --bits '" + value + "' (1 to 8)";
    } else {
      options.reductionBits = value[0] - '0';
    }
    return true;
  }
  return false;
}

std::string SettingsHelp() {
  return "  --encoder lzw|rle      image-data encoder of written GIFs (default lzw)\n"
         "  --reduction METHOD     palette for true-color pictures: " + Names(kReductions) +
         "\n                         (default websafe)\n"
         "  --dither KIND          pixel mapping of the reduction: " + Names(kDithers) +
         "\n                         (default closest)\n"
         "  --bits N               colors of the octree palette: at most 2 to the power N, N from 1 to 8\n"
         "                         (default 8)\n";
}
