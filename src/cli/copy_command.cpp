/*
 * Loads one GIF and saves it again, with standard input or output able to stand in for either
 * file. The words become a request first, and a usage error ends the run with 2 before a picture
 * is read. After that there are two ways through: the optimize branch works on the input's raw
 * bytes, while the plain one lets document load and save itself. Both share the progress display,
 * the warning callback and the closing catch blocks, which turn a failure into a message on err
 * and status 1.
 */
#include "cli/copy_command.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/directions.h"
#include "app/error_report.h"
#include "app/gif_optimize.h"
#include "app/texts.h"
#include "cli/arguments.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/standard_streams.h"
#include "gif/gif_image.h"
#include "platform/stream.h"

namespace {

constexpr char kCopyUsage[] = "usage: picconv copy [OPTIONS] IN.gif OUT.gif";

CommandRequest ParseCopyWords(const std::vector<std::string>& args) {
  CommandRequest request;
  ParseOptions(cbCopy, args, request);
  // A request for help passes without files; otherwise one or three names raise UsageError, which
  // RunCopyCommand turns into status 2.
  if (!request.help && request.files.size() != 2) throw UsageError("two files needed, IN.gif and OUT.gif");
  return request;
}

}  // namespace

std::string CopyHelp() {
  return "copy loads a GIF and saves the document to a new file, never overwriting one.\n"
         "IN - reads standard input, OUT - writes standard output (a file named - is ./-).\n"
         "A copied GIF keeps its frames' own colors: of these, only --encoder changes what\n"
         "is written.\n"
         "options of copy:\n" +
         OptionsHelp(cbCopy);
}

int RunCopyCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                   bool terminal) {
  CommandRequest request;
  try {
    request = ParseCopyWords(args);
  } catch (const UsageError& problem) {
    err << UsageErrorLine("copy", problem.what()) << "\n";
    return 2;
  }
  if (request.help) {
    out << kCopyUsage << "\n" << CopyHelp();
    return 0;
  }
  const std::string& source = request.files[0];
  const std::string& target = request.files[1];
  // As convert --stdout: a picture's bytes are no text for a terminal.
  if (target == "-" && IsTerminalOutput(out)) {
    err << UsageErrorLine("copy", "- does not write a picture to a terminal") << "\n";
    return 2;
  }
  TerminalProgress progress(err, terminal,
                            terminal ? TerminalProgress::StandardErrorScreen() : TerminalProgress::Screen{});
  TGIFImage document;
  // document serves the plain branch below; the optimize branch loads a picture of its own.
  document.EncoderKind = request.run.options.encoder;
  document.ReductionMethod = request.run.options.reduction;
  document.DitherKind = request.run.options.dither;
  document.ReductionBitCount = request.run.options.reductionBits;
  document.ReductionColorCount = request.run.options.colors;
  document.OnProgress = progress.Handler();
  // What the reader got past in a damaged source, told once each as
  // convert tells it; the copy is written all the same.
  std::vector<std::string> warnings;
  const TWarningEvent warning = [&](const std::string& text) {
    if (std::find(warnings.begin(), warnings.end(), text) != warnings.end()) return;
    warnings.push_back(text);
    progress.Line(WarningLine(source, text));
  };
  document.WarningHandler = [&warning](TObject&, int, const std::string& message) { warning(message); };
  // Points at the file to blame: source until loading is through, then target. A GIF that fails to
  // load is reported under IN, a full disk while saving under OUT.
  const std::string* failing = &source;
  try {
    if (request.optimize) {
      // The input is held in memory whole because its bytes are needed twice: to load the picture
      // and again in OptimizedGif.
      TMemoryStream input;
      if (source == "-") {
        input.Bytes() = ReadWholeInput(in);
      } else {
        input.LoadFromFile(source);
      }
      std::unique_ptr<TGIFImage> loaded = LoadGifToOptimize(input.Bytes(), progress.Handler(), warning);
      failing = &target;
      // Worked out before NewTarget is made, so a failure here touches no target.
      const std::vector<uint8_t> small = OptimizedGif(*loaded, input.Bytes());
      if (target == "-") {
        WriteWholeOutput(out, small);
      } else {
        NewTarget file(target);
        file.Stream().WriteBuffer(small.data(), static_cast<int64_t>(small.size()));
        // Has to follow the write: when WriteBuffer throws, this is not reached.
        file.Publish();
      }
      return 0;
    }
    if (source == "-") {
      TMemoryStream stream(ReadWholeInput(in));
      document.LoadFromStream(stream);
    } else {
      LoadSource(document, source);  // a pipe is read to its end first
    }
    failing = &target;
    if (target == "-") {
      // Saved to memory first, so a save that fails midway sends no half picture to out.
      TMemoryStream stream;
      document.SaveToStream(stream);
      WriteWholeOutput(out, stream.Bytes());
    } else {
      document.SaveToNewFile(target);
    }
  } catch (const ENameTaken&) {
    // As convert tells of a target that exists.
    progress.ClearBar();
    err << FileMessageLine(*failing, texts::TargetExistsText(target)) << "\n";
    return 1;
  } catch (const std::exception& failure) {
    // The bar is drawn on err too, so it has to go before the message is written there.
    progress.ClearBar();
    err << FileMessageLine(*failing, ReportText(FailureMessage(failure)), FailureDetail(failure)) << "\n";
    return 1;
  }
  return 0;
}

int RunCopyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal) {
  // An empty stream, so IN given as - yields no bytes.
  std::istringstream nothing;
  return RunCopyCommand(args, nothing, out, err, terminal);
}
