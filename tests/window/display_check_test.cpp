/*
 * Feeds made-up environments to the check that decides whether a window can open, and compares its
 * answer with the full message or with an empty string. The real environment is never read, so the
 * results do not depend on where the tests run.
 */
#include "window/display_check.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct EnvironmentCase {
  const char* name;
  std::map<std::string, std::string> environment;
  bool missing;  // the no-display line, else none
};

TEST(MissingDisplayLine, NamesTheMissingDisplayOnlyWherePlatformsNeedOne) {
  // A platform name may carry options after a colon, and several names may be separated by
  // semicolons. One name that needs no display is enough: "xcb;;offscreen" gives no message, even
  // with an empty entry between.
  const EnvironmentCase cases[] = {
      {"nothing set", {}, true},
      {"empty DISPLAY", {{"DISPLAY", ""}}, true},
      {"X display", {{"DISPLAY", ":0"}}, false},
      {"Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
      {"xcb asked", {{"QT_QPA_PLATFORM", "xcb"}}, true},
      {"xcb with options", {{"QT_QPA_PLATFORM", "xcb:nograb"}}, true},
      {"wayland-egl asked", {{"QT_QPA_PLATFORM", "wayland-egl"}}, true},
      {"a list of display platforms", {{"QT_QPA_PLATFORM", "wayland;xcb"}}, true},
      {"empty platform", {{"QT_QPA_PLATFORM", ""}}, true},
      {"offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, false},
      {"vnc with options", {{"QT_QPA_PLATFORM", "vnc:size=800x600"}}, false},
      {"a list ending in offscreen", {{"QT_QPA_PLATFORM", "xcb;;offscreen"}}, false},
  };
  for (const EnvironmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Stands in for getenv: null for an unset variable, an empty string for one set to nothing.
    // The table has rows for both.
    const std::string line = MissingDisplayLine([&](const char* name) -> const char* {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(line, c.missing ? "picconv: no display is available for the window (DISPLAY and WAYLAND_DISPLAY are "
                                "not set); convert without it: picconv convert -d bmp2jpg FILE... (see picconv --help)"
                              : "");
  }
}

}  // namespace
