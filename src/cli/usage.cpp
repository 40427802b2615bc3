/*
 * Builds the text picconv prints about its own command line: the full help and the one-line
 * complaint about a first word it does not know. Both functions only return strings, so printing
 * and the exit status stay with the caller.
 */
#include "cli/usage.h"

#include "cli/animate_command.h"
#include "cli/convert_cli.h"
#include "cli/copy_command.h"
#include "cli/info_command.h"
#include "cli/messages.h"

// The command sections come from the same help functions the commands supply, so an option is
// described there and not here. Adjacent literals join before any + applies; the + signs are
// needed only around the calls.
std::string UsageText() {
  return "usage: picconv                      open the window in the current folder\n"
         "       picconv convert -d DIRECTION [OPTIONS] FILE...\n"
         "       picconv convert --to KIND [OPTIONS] FILE...\n"
         "       picconv info FILE...\n"
         "       picconv copy [OPTIONS] IN.gif OUT.gif\n"
         "       picconv animate [OPTIONS] -o OUT.gif FRAME...\n"
         "       picconv --help | --version\n"
         "       picconv convert|copy|info|animate --help\n"
         "\n"
         "convert writes each FILE's converted copy beside it and never overwrites a file.\n" +
         ConvertHelp() + "\n" + CopyHelp() + "\n" + InfoHelp() + "\n" + AnimateHelp() +
         "\n"
         "examples:\n"
         "  picconv convert -d bmp2jpg Photo.BMP a.b.bmp\n"
         "  picconv convert -d \"gif -> bmp\" anim.gif\n"
         "  picconv convert -d bmp2gif --reduction octree --dither floyd-steinberg -j 0 \\\n"
         "      --keep-going *.bmp\n"
         "  picconv convert -d bmp2gif --reduction octree --bits 4 logo.bmp\n"
         "      (a 16-color palette made for the picture)\n"
         "  find . -name '*.bmp' -print0 | picconv convert -d bmp2jpg --files-from - -0\n"
         "  picconv copy --encoder rle in.gif out.gif\n"
         "  picconv copy --optimize big.gif small.gif\n"
         "  picconv animate --delay 8 -o clip.gif frame-*.png\n"
         "  picconv info anim.gif photo.jpg\n"
         "\n"
         "exit status: 0 done (skipped targets included), 1 a failure, 2 a usage error\n";
}

// An empty word counts as a command, since it has no leading dash: unknown command ''. ShownText
// gets the quoted word with its label, before the fixed prefix and hint are added. The result has
// no line break at its end.
std::string UnknownCommandLine(const std::string& word) {
  const std::string line = (word.starts_with('-') ? "unknown option '" : "unknown command '") + word + "'";
  return "picconv: " + ShownText(line) + "; see `picconv --help`";
}
