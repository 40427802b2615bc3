#pragma once
// The color names --background takes: the CSS (SVG) set, with the values
// ImageMagick gives them, so that a name means in picconv what it means in
// `convert -background NAME`.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics.h"

// The color of a name in lower case; none for a name outside the set.
std::optional<TColor> ColorByName(std::string_view name);

// Every name, in alphabetical order.
std::vector<std::string> ColorNames();
