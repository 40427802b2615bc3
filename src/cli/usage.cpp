#include "cli/usage.h"

std::string UsageText() {
  return "usage: picconv                      open the window in the current folder\n"
         "       picconv convert -d DIRECTION FILE...\n"
         "       picconv info FILE.gif\n"
         "       picconv copy IN.gif OUT.gif\n"
         "       picconv --help | --version\n";
}
