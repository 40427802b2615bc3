#pragma once
// The document settings the command line can choose, by their short names.

#include <optional>
#include <string>
#include <vector>

#include "app/directions.h"

// Parses one settings option at args[i] (and its value, advancing i):
// --encoder, --reduction, --dither, --bits, each also as --name=value.
// Returns false when args[i] is none of them; sets problem when it is one
// but its value is missing or invalid.
bool ParseSettingsOption(const std::vector<std::string>& args, size_t& i, ConvertOptions& options,
                         std::string& problem);

// The help lines of those options.
std::string SettingsHelp();

std::optional<TPaletteReduction> ReductionByName(const std::string& name);
std::optional<TDitherKind> DitherByName(const std::string& name);
std::optional<TEncoderKind> EncoderByName(const std::string& name);
