/*
 * Prints one line of JSON for each named picture and carries on past files that fail.
 * RunInfoCommand lets ParseOptions fill a request, then hands each name to DescribeFile, which
 * opens a stream, picks a codec by content or extension and asks it for its facts. FactJson and
 * FactsJson turn these into JSON, recursing where a fact holds lists of facts. A file's trouble
 * travels as an exception up to the loop, which turns it into an error line and exit status 1.
 */
#include "cli/info_command.h"

#include <algorithm>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/error_report.h"
#include "app/picture_kind.h"
#include "cli/arguments.h"
#include "cli/json_text.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/standard_streams.h"
#include "platform/picture_codec.h"
#include "platform/stream.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr char kInfoUsage[] = "usage: picconv info FILE...";
constexpr int kSchema = 1;

// Declared ahead because FactJson and FactsJson call each other.
Json FactsJson(const Facts& facts);

Json FactJson(const Fact::ValueType& value) {
  return std::visit(
      [](const auto& v) -> Json {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>) {
          return ValidUtf8(v);
        } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
          // Starting from array() makes an empty list print as []; a default Json would print as
          // null.
          Json list = Json::array();
          for (const std::string& text : v) list.push_back(ValidUtf8(text));
          return list;
        } else if constexpr (std::is_same_v<V, std::vector<Facts>>) {
          Json list = Json::array();
          for (const Facts& object : v) list.push_back(FactsJson(object));
          return list;
        } else {
          // Whatever other types the variant holds must convert to Json by themselves, or this
          // branch does not compile.
          return v;
        }
      },
      value);
}

Json FactsJson(const Facts& facts) {
  Json json = Json::object();
  for (const Fact& fact : facts) json[fact.name] = FactJson(fact.value);
  return json;
}

// The kind's codec tells what the file holds; the kind is its content's, or
// for content of no known kind its name's, whose reader then says what is
// wrong.
Json DescribeFile(const std::string& name, std::istream& in) {
  // A file is described from its stream, which the codec reads as far as
  // it needs: a picture is not copied into memory first.
  std::vector<uint8_t> bytes;
  // Declared after bytes, so the stream is destroyed before the buffer whose pointer it was given.
  std::unique_ptr<TStream> opened;
  if (name == "-") {
    bytes = ReadWholeInput(in);
    opened = std::make_unique<TBytesStream>(bytes.data(), static_cast<int64_t>(bytes.size()));
  } else {
    opened = std::make_unique<TFileStream>(name, fmOpenRead);
  }
  TStream& stream = *opened;
  Json json = {{"schema", kSchema}};
  AddName(json, "file", name);
  const std::vector<uint8_t> head = ReadHead(stream);
  PictureKind kind = KindOfContent(head);
  if (kind == PictureKind::kUnknown && name != "-") kind = KindOfExtension(name);
  if (kind == PictureKind::kUnknown) {
    throw std::runtime_error(head.empty() ? "the file is empty" : "not a " + PictureKindNames() + " file");
  }
  const PictureCodec& codec = KindEntryOf(kind).codec;
  json["kind"] = codec.name;
  // Keys print in the order they are first set, so the codec's facts follow schema, file and kind;
  // a fact with one of those names would replace its value in place.
  for (const Fact& fact : codec.describe(stream)) json[fact.name] = FactJson(fact.value);
  return json;
}

}  // namespace

std::string InfoHelp() {
  return "info prints what each BMP, JPEG, GIF, PNG or WebP file holds as one JSON\n"
         "object a line (FILE - reads standard input; a file named - is ./-). Each object\n"
         "has \"schema\", \"file\", \"kind\" (BMP, JPEG, GIF, PNG, WebP), \"width\", \"height\",\n"
         "\"depth\", \"palette_size\", \"compression\" and \"header\"; a GIF adds its frames\n"
         "in full detail and \"images\", a JPEG its \"components\", whether it is\n"
         "\"progressive\" and its EXIF \"orientation\" (1 to 8; 1 without one), a BMP its\n"
         "\"header_size\" and whether it is stored \"top_down\", a PNG its \"color_type\",\n"
         "\"bit_depth\", \"interlace\" and \"alpha\", a WebP whether it has \"alpha\", whether\n"
         "it is \"animated\" and its \"frames\".\n";
}

int RunInfoCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  CommandRequest request;
  const std::vector<std::string>& files = request.files;
  const bool& help = request.help;
  try {
    ParseOptions(cbInfo, args, request);
    if (!help && files.empty()) throw UsageError("no file given");
    // Both would draw on the one stream in, which DescribeFile reads whole for the first.
    if (std::count(files.begin(), files.end(), "-") > 1) throw UsageError("standard input can be read only once");
  } catch (const UsageError& problem) {
    err << UsageErrorLine("info", problem.what()) << "\n";
    return 2;
  }
  if (help) {
    out << kInfoUsage << "\n" << InfoHelp();
    return 0;
  }
  int status = 0;
  for (const std::string& file : files) {
    try {
      const Json json = DescribeFile(file, in);
      // dump() throws on strings that are not UTF-8, which is why names and text facts are
      // converted beforehand.
      out << json.dump() << "\n";
    } catch (const std::exception& failure) {
      // Caught inside the loop, so the files after a bad one are still described.
      err << FileMessageLine(file, ReportText(FailureMessage(failure)), FailureDetail(failure)) << "\n";
      status = 1;
    }
  }
  return status;
}

int RunInfoCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::istringstream nothing;
  return RunInfoCommand(args, nothing, out, err);
}
