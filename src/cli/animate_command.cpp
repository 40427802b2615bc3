/*
 * Makes one animated GIF from the words of the command line. Every frame is loaded and kept in
 * memory, its size checked against the first, and the whole GIF is encoded before any of it is
 * written. Usage problems return 2 before a frame is opened, and later failures return 1 with a
 * message naming the file that was being handled.
 */
#include "cli/animate_command.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/animate.h"
#include "app/convert_command.h"
#include "app/directions.h"
#include "app/error_report.h"
#include "app/texts.h"
#include "cli/arguments.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/standard_streams.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace {

constexpr char kAnimateUsage[] = "usage: picconv animate [OPTIONS] -o OUT.gif FRAME...";

CommandRequest ParseAnimateWords(const std::vector<std::string>& args) {
  CommandRequest request;
  // The best reduction unless another is asked for.
  request.run.options.reduction = prBest;
  ParseOptions(cbAnimate, args, request);
  // Help returns before the checks below, so --help works without an output or frames.
  if (request.help) return request;
  if (request.output.empty()) throw UsageError("the animation's file is needed: -o OUT.gif");
  if (request.files.empty()) throw UsageError("no frames given");
  return request;
}

}  // namespace

std::string AnimateHelp() {
  return "animate makes one animated GIF of the FRAMEs in order, never overwriting one.\n"
         "A frame is a BMP, JPEG, PNG, WebP or GIF picture (a GIF's first frame); all\n"
         "have the size of the first, or the command fails naming the one that differs.\n"
         "The frames share one palette where that costs no quality, and each is written\n"
         "only where it changes. The reduction is best unless --reduction names another.\n"
         "options of animate:\n" +
         OptionsHelp(cbAnimate);
}

int RunAnimateCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal) {
  CommandRequest request;
  try {
    request = ParseAnimateWords(args);
  } catch (const UsageError& problem) {
    err << UsageErrorLine("animate", problem.what()) << "\n";
    return 2;
  }
  if (request.help) {
    out << kAnimateUsage << "\n" << AnimateHelp();
    return 0;
  }
  // As convert --stdout: a picture's bytes are no text for a terminal.
  if (request.output == "-" && IsTerminalOutput(out)) {
    err << UsageErrorLine("animate", "-o - does not write a picture to a terminal") << "\n";
    return 2;
  }
  TerminalProgress progress(err, terminal);
  AnimateOptions options;
  options.options = request.run.options;
  options.options.progress = progress.Handler();
  // GIF stores both numbers in 16 bits; a larger value would wrap here (65536 becomes 0), so
  // limits must be enforced before this point.
  options.delay = static_cast<uint16_t>(request.delay);
  options.loop = static_cast<uint16_t>(request.loop);
  // Names the file that warnings and errors are told of. It must be set before any call that may
  // warn, because the callback dereferences it; it points into request, which outlives its use.
  const std::string* failing = nullptr;
  // A frame's reader's warnings, each told once, as convert tells them.
  std::vector<std::string> warnings;
  options.options.warning = [&](const std::string& text) {
    if (std::find(warnings.begin(), warnings.end(), text) != warnings.end()) return;
    warnings.push_back(text);
    progress.Line(WarningLine(*failing, text));
  };
  try {
    std::vector<std::unique_ptr<TBitmap>> frames;
    for (const std::string& file : request.files) {
      failing = &file;
      // Emptied for each frame, so a text already told of one file is told again of the next, and
      // the strict check sees this frame's warnings alone.
      warnings.clear();
      frames.push_back(LoadPictureFile(file, options.options));
      if (request.run.strict && !warnings.empty()) throw Exception(kWarningsFailure);
      // On the first pass front and back are the same bitmap; each later frame is compared with
      // the first.
      CheckFrameSize(*frames.front(), *frames.back());
    }
    // Failures in encoding or writing are told of the output, no longer of the last frame.
    failing = &request.output;
    const std::vector<uint8_t> gif = MakeAnimation(frames, options);
    if (request.output == "-") {
      WriteWholeOutput(out, gif);
    } else {
      NewTarget target(request.output);
      target.Stream().WriteBuffer(gif.data(), static_cast<int64_t>(gif.size()));
      // OUT gets its name only here, after all the bytes are written.
      target.Publish();
    }
  } catch (const ENameTaken&) {
    // As convert tells of a target that exists.
    progress.ClearBar();
    err << FileMessageLine(*failing, texts::TargetExistsText(request.output)) << "\n";
    return 1;
  } catch (const std::exception& failure) {
    // Clears the progress bar first, so that the message does not run into it on the same line.
    progress.ClearBar();
    err << FileMessageLine(*failing, ReportText(FailureMessage(failure)), FailureDetail(failure)) << "\n";
    return 1;
  }
  return 0;
}
