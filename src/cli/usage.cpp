#include "cli/usage.h"

#include "cli/convert_cli.h"
#include "cli/options.h"

std::string UsageText() {
  return "usage: picconv                      open the window in the current folder\n"
         "       picconv convert -d DIRECTION [OPTIONS] FILE...\n"
         "       picconv info FILE.gif\n"
         "       picconv copy [OPTIONS] IN.gif OUT.gif\n"
         "       picconv --help | --version\n"
         "       picconv convert|copy|info --help\n"
         "\n"
         "convert writes each FILE's converted copy beside it and never overwrites a file.\n" +
         ConvertHelp() +
         "\n"
         "copy loads a GIF and saves it to a new file; it takes --encoder, --reduction, --dither, --bits\n"
         "(its frames keep their own colors, so only --encoder changes what is written).\n"
         "info prints a GIF document's structure as JSON.\n"
         "\n"
         "examples:\n"
         "  picconv convert -d bmp2jpg Photo.BMP a.b.bmp\n"
         "  picconv convert -d \"gif -> bmp\" anim.gif\n"
         "  picconv convert -d bmp2gif --reduction octree --dither floyd-steinberg -j 0 --keep-going *.bmp\n"
         "  picconv convert -d bmp2gif --reduction octree --bits 4 logo.bmp"
         "   # a 16-color palette made for the picture\n"
         "  picconv copy --encoder rle in.gif out.gif\n"
         "  picconv info anim.gif\n"
         "\n"
         "exit status: 0 done (skipped targets included), 1 a failure, 2 a usage error\n";
}
