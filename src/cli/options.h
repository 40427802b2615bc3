#pragma once
// The options of the commands, each declared once: its names, the value it
// takes, its help lines, the names it offers, and what it sets. The CLI11
// registration, the help and the checks of the man page and the completion
// all come from these declarations.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/convert_command.h"

// What the words of a command ask for. copy and info use only part of it.
struct CommandRequest {
  ConvertRun run;
  std::optional<DirectionId> direction;  // -d
  std::vector<std::string> files;        // FILE words, in order
  std::vector<std::string> fileLists;    // --files-from, in order
  bool nulSeparated = false;
  bool recursive = false;
  bool quiet = false;
  bool toStandardOutput = false;
  bool json = false;
  bool help = false;
  // The long name of each option given ("--quality"), in declaration order.
  std::vector<std::string> given;
  bool optimize = false;  // copy --optimize
  std::string output;     // animate -o
  int delay = 10;         // animate --delay, hundredths of a second
  int loop = 0;           // animate --loop
};

// The commands, as bits of OptionDeclaration::commands.
enum CommandBit : uint8_t { cbConvert = 1, cbCopy = 2, cbInfo = 4, cbAnimate = 8 };

struct OptionDeclaration {
  enum Form : uint8_t {
    kFlag,   // no value
    kValue,  // one value; of one given twice the last counts
    kList,   // a value each time it is given, all kept in order
  };
  std::string names{};  // as CLI11 takes them: "-j,--jobs"
  Form form = kFlag;
  std::string value{};  // the value's word in the help: "N", "bmp|jpg|gif"
  std::string hint{};   // what value it takes, told when it is missing: "a number"
  // The help lines beside and below the option, '\n' between them.
  std::string help{};
  // The help lines the commands of otherHelpCommands show instead, where
  // the option means more or has another default there.
  std::string otherHelp{};
  uint8_t otherHelpCommands = 0;
  uint8_t commands = cbConvert;  // that take it
  uint8_t unlisted = 0;          // of those, the ones whose help leaves it out
  // The names it takes (for the completion and the man page); none when
  // its value is free.
  std::vector<std::string> (*values)() = nullptr;
  // Checks a value given and sets it in the request; raises UsageError.
  // A flag's value is empty. Called in declaration order once the words
  // are parsed: for each value of a list, for the last of a value.
  void (*apply)(const std::string& value, CommandRequest& request) = nullptr;
};

// Every option, in the order the help lists them.
std::span<const OptionDeclaration> OptionDeclarations();

// Parses the words after command's name into request: options, then the
// FILE words. Raises UsageError as ParseCommandWords does, and that of a
// value its option's apply refuses.
void ParseOptions(CommandBit command, const std::vector<std::string>& args, CommandRequest& request);

// The help lines of the options command's help lists.
std::string OptionsHelp(CommandBit command);

// --to's kinds; raises UsageError for another name.
PictureKind KindByName(const std::string& name);

std::optional<TPaletteReduction> ReductionByName(const std::string& name);
std::optional<TDitherKind> DitherByName(const std::string& name);
std::optional<TEncoderKind> EncoderByName(const std::string& name);

// The names each takes, in the order the help lists them.
std::vector<std::string> ReductionNames();
std::vector<std::string> DitherNames();
std::vector<std::string> EncoderNames();
