#pragma once
// The document settings the command line can choose, by their short names.

#include <optional>
#include <string>
#include <vector>

#include "app/directions.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

// --encoder, --reduction, --dither, --bits and --colors of one command. The app refers
// to this object's members: it lives as long as the app parses.
class SettingsOptions {
 public:
  explicit SettingsOptions(CLI::App& app);
  SettingsOptions(const SettingsOptions&) = delete;
  SettingsOptions& operator=(const SettingsOptions&) = delete;
  // Checks the values given and sets them in options; raises UsageError.
  void Apply(ConvertOptions& options) const;

 private:
  std::string encoder_, reduction_, dither_, bits_, colors_;
  CLI::Option* encoderOption_;
  CLI::Option* reductionOption_;
  CLI::Option* ditherOption_;
  CLI::Option* bitsOption_;
  CLI::Option* colorsOption_;
};

// The help lines of those options.
std::string SettingsHelp();

std::optional<TPaletteReduction> ReductionByName(const std::string& name);
std::optional<TDitherKind> DitherByName(const std::string& name);
std::optional<TEncoderKind> EncoderByName(const std::string& name);

// The names each takes, in the order the help lists them.
std::vector<std::string> ReductionNames();
std::vector<std::string> DitherNames();
std::vector<std::string> EncoderNames();
