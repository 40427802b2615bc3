/*
 * Tells the start and end of a run's files as terminal lines, messages and JSON Lines. The
 * constructor queues each source's list numbers; Started takes the next one to label its line, and
 * Ended counts its own number and strikes it from the queue if it is still there. Started may come
 * from several threads, so the queues are used under the mutex, while the count and the last
 * source belong to the one thread that calls Ended in list order.
 */
#include "cli/file_report.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "cli/json_text.h"
#include "cli/messages.h"

using Json = nlohmann::ordered_json;

namespace {

// Keys are only ever added to what an older schema's object holds; 2 added
// "warnings".
constexpr int kSchema = 2;

const char* StatusName(FileResult::Status status) {
  switch (status) {
    case FileResult::kConverted: return "converted";
    case FileResult::kSkipped: return "skipped";
    case FileResult::kFailed: return "failed";
  }
  return "failed";
}

// The word that closes a file's line on the terminal; it differs from StatusName for a converted
// file, "done" instead of "converted".
const char* Mark(FileResult::Status status) {
  switch (status) {
    case FileResult::kConverted: return "done";
    case FileResult::kSkipped: return "skipped";
    case FileResult::kFailed: return "failed";
  }
  return "failed";
}

// Milliseconds to the microsecond: enough, and short lines.
double Rounded(double milliseconds) { return std::round(milliseconds * 1000.0) / 1000.0; }

}  // namespace

std::string FileResultJson(const FileResult& result) {
  Json warnings = Json::array();
  // dump() throws on a string that is not valid UTF-8, so the text is made valid before it goes
  // in.
  for (const std::string& text : result.warnings) warnings.push_back(ValidUtf8(text));
  Json json = {{"schema", kSchema}, {"type", "file"}};
  AddName(json, "source", result.source);
  AddName(json, "target", result.target);
  json["status"] = StatusName(result.status);
  json["message"] = NameText(result.message);
  json["detail"] = NameText(result.detail);
  json["warnings"] = warnings;
  json["bytes"] = result.bytes;
  // 12.3456789 is written as 12.346.
  json["milliseconds"] = Rounded(result.milliseconds);
  return json.dump();
}

std::string SummaryJson(const ConvertSummary& summary, double milliseconds) {
  const Json json = {{"schema", kSchema},          {"type", "summary"},        {"converted", summary.converted},
                     {"skipped", summary.skipped}, {"failed", summary.failed}, {"milliseconds", Rounded(milliseconds)}};
  return json.dump();
}

FileReporter::FileReporter(const std::vector<std::string>& sources, TerminalProgress& progress, std::ostream& out,
                           Style style)
    : progress_(progress), out_(out), style_(style), total_(static_cast<int>(sources.size())) {
  // A source named twice gets two numbers: for a, b, a the queues are a: 1, 3 and b: 2.
  for (size_t i = 0; i < sources.size(); ++i) waiting_[sources[i]].push_back(static_cast<int>(i) + 1);
}

void FileReporter::Started(const std::string& source, const std::string& target) {
  if (!progress_.Enabled()) return;
  int number;
  {
    // Files of one source share a target, so they run one after another
    // in list order: the first waiting number is this file's.
    std::lock_guard lock(mutex_);
    // Looking up a source can insert an empty queue, so even this needs the lock. It is released
    // before anything is drawn.
    std::deque<int>& numbers = waiting_[source];
    // With the source's numbers used up, a further start draws no line.
    if (numbers.empty()) return;
    number = numbers.front();
    numbers.pop_front();
  }
  if (style_.oneAtATime) {
    progress_.OpenFileLine(number, total_, source, target);
  } else {
    progress_.FileLine(number, total_, source, target);
  }
}

void FileReporter::Ended(const FileResult& result) {
  // The frames of one GIF come one after another and share its number.
  const bool sameFile = style_.byFrames && ended_ > 0 && result.source == lastSource_;
  // With byFrames, two frames of a.gif followed by b.gif give 1, 1, 2; without it every result
  // counts up.
  const int number = sameFile ? ended_ : ++ended_;
  lastSource_ = result.source;
  {
    std::lock_guard lock(mutex_);
    std::deque<int>& numbers = waiting_[result.source];
    // Started leaves the number in place when progress is off. Striking it here keeps a later
    // start of the same source from taking the number of a file that has already ended.
    numbers.erase(std::remove(numbers.begin(), numbers.end(), number), numbers.end());
  }
  // Quiet hides a skipped file's line and message; its warnings and its JSON object still come
  // out.
  const bool silent = style_.quiet && result.status == FileResult::kSkipped;
  if (progress_.Enabled()) {
    // Counted once per file, so a GIF's later frames do not move the count on.
    if (!style_.oneAtATime && !sameFile) progress_.FileFinished();
    if (!silent) progress_.CloseFileLine(number, total_, result.source, result.target, Mark(result.status));
  }
  for (const std::string& text : result.warnings) progress_.Line(WarningLine(result.source, text));
  if (!silent && !result.message.empty()) {
    progress_.Line(FileMessageLine(result.source, result.message, result.detail, {result.target}));
  }
  // Flushed per line, so a program reading the output sees each result as its file ends.
  if (style_.json) out_ << FileResultJson(result) << '\n' << std::flush;
}

void FileReporter::Finished(const ConvertSummary& summary, double milliseconds) {
  if (style_.json) out_ << SummaryJson(summary, milliseconds) << '\n' << std::flush;
}
