/*
 * Runs the info command in-process on built, corpus and damaged files and checks what it gives
 * back: an exit status, one JSON line for each file described, and one error line for each file
 * that fails. RunInfo supplies the streams, Objects parses the lines, and ExpectDescribed compares
 * just the keys a case lists, so that short tables can cover several formats. The status is 0 when
 * the files are described, 1 when one of them fails and 2 for a usage error. Files the tests make
 * go into a temporary folder.
 */
#include "cli/info_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/json_text.h"
#include "support/bmp_fixtures.h"
#include "support/command_result.h"
#include "support/gif_builder.h"
#include "support/test_paths.h"

namespace {

using testing_support::CorpusPath;
using testing_support::GifBuilder;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TestColorTable;
using testing_support::TestDataPath;
using testing_support::WriteFileBytes;
using Json = nlohmann::ordered_json;

using Result = testing_support::CommandResult;

// input stands in for standard input, which the command reads where args holds "-". Left out, it
// is an empty stream, so the process's real standard input is not touched.
Result RunInfo(const std::vector<std::string>& args, const std::string& input = {}) {
  std::istringstream in(input);
  return testing_support::Capture(
      [&](std::ostream& out, std::ostream& err) { return RunInfoCommand(args, in, out, err); });
}

// Each line of out as a JSON object.
std::vector<Json> Objects(const std::string& out) {
  std::vector<Json> objects;
  std::istringstream lines(out);
  // parse throws on a line that is not one whole JSON value, so stray text, a blank line or an
  // object spread over several lines fails the test. The newline after the last object adds no
  // extra line.
  for (std::string line; std::getline(lines, line);) objects.push_back(Json::parse(line));
  return objects;
}

// A file and what info tells of it.
struct Described {
  // Passed to the command as it stands, and so also the value expected under "file".
  std::string file;
  const char* expected;  // these keys, with these values
};

// Checks a subset: a key that c.expected leaves out is not compared, so a case need list only what
// matters about its file. The schema number and the file name are checked for each case.
void ExpectDescribed(const Described& c) {
  SCOPED_TRACE(c.file);
  const Result r = RunInfo({c.file});
  EXPECT_EQ(r.status, 0) << r.err;
  // at(0) throws if the command wrote no line, which ends the test there instead of reading past
  // the vector.
  const Json json = Objects(r.out).at(0);
  EXPECT_EQ(json["schema"], 1);
  EXPECT_EQ(json["file"], c.file);
  const Json expected = Json::parse(c.expected);
  for (const auto& [key, value] : expected.items()) {
    // A missing key leaves this function, since at() below would throw on it. The caller's loop
    // still goes on to its next file.
    ASSERT_TRUE(json.contains(key)) << key;
    EXPECT_EQ(json.at(key), value) << key;
  }
}

TEST(InfoCommand, DescribesTheGifDocumentAsLoaded) {
  TempDir dir;
  // The values expected below follow from these bytes. The loop count is 0x05, 0x00 with the low
  // byte first, so 5. The control flags 0x09 are binary 00001001: bit 0 marks a transparent index,
  // and bits 2 to 4 hold the disposal, 2. The last application block has no image after it, so it
  // is told in a third frame entry without an image: three frames, but "images" is 2.
  const std::vector<uint8_t> bytes = GifBuilder()
                                         .Header(4, 3, TestColorTable(4), 2, 49)
                                         .Application("NETSCAPE2.0", {{0x01, 0x05, 0x00}})
                                         .GraphicControl(0x09, 12, 3)
                                         .Image(0, 0, 4, 3, std::vector<uint8_t>(12, 1))
                                         .Comment({"one", "tw\"o"})
                                         .Image(1, 1, 2, 2, {0, 1, 1, 0}, TestColorTable(2), true)
                                         .Application("XMP DataXMP", {{1, 2, 3}})
                                         .Trailer()
                                         .Bytes();
  const std::string file = (dir / "a.gif").string();
  WriteFileBytes(file, bytes);
  const Result r = RunInfo({file});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // One line, keys in this order.
  EXPECT_EQ(r.out, Json::parse(R"({
    "schema": 1, "file": ")" + file +
                               R"(", "kind": "GIF",
    "width": 4, "height": 3, "depth": 2, "palette_size": 4, "compression": "LZW", "header": "GIF89a",
    "version": "89a", "background": 2, "aspect": 49, "global_colors": 4,
    "frames": [
      {"left": 0, "top": 0, "width": 4, "height": 3, "interlaced": false, "local_colors": 0, "has_image": true,
       "extensions": [{"label": 255, "kind": "application", "id": "NETSCAPE2.0", "loop_count": 5},
                      {"label": 249, "kind": "graphic control", "transparent": true, "transparent_index": 3,
                       "delay": 12, "disposal": 2}]},
      {"left": 1, "top": 1, "width": 2, "height": 2, "interlaced": true, "local_colors": 2, "has_image": true,
       "extensions": [{"label": 254, "kind": "comment", "lines": ["one", "tw\"o"]}]},
      {"left": 0, "top": 0, "width": 0, "height": 0, "interlaced": false, "local_colors": 0, "has_image": false,
       "extensions": [{"label": 255, "kind": "application", "id": "XMP DataXMP"}]}],
    "images": 2,
    "warnings": []})")
                           .dump() +
                       "\n");
}

TEST(InfoCommand, ListsEveryWarningInOrder) {
  TempDir dir;
  // The image data is a code size of 2 and then at once the zero that ends its blocks, so the
  // decoder gets no codes. 0x17 starts no GIF block (those are 0x21, 0x2C and 0x3B), and no
  // trailer follows.
  WriteFileBytes(dir / "w.gif", GifBuilder()
                                    .Header(2, 2, TestColorTable(2), 0, 0, "87a")
                                    .Descriptor(0, 0, 0, 2, 0)
                                    .Raw({0x02, 0x00})
                                    .Raw({0x17})
                                    .Bytes());
  const Result r = RunInfo({(dir / "w.gif").string()});
  // Warnings do not make a failure: the file is still described, with status 0. The under-run is
  // expected twice below because repeated warnings are kept, not merged.
  EXPECT_EQ(r.status, 0);
  const Json json = Objects(r.out).at(0);
  EXPECT_EQ(json["version"], "87a");
  EXPECT_EQ(json["warnings"], Json::parse(R"(["Image exceeds Logical Screen size", "Decoder bit buffer under-run",
      "Decoder bit buffer under-run", "Unknown GIF block type", "Invalid Image trailer"])"));
}

TEST(InfoCommand, EmptyFrameListAndIdentifierBytesKeepTheirValue) {
  const Result none = RunInfo({CorpusPath("gif/pygif/no-data.gif").string()});
  EXPECT_EQ(none.status, 0);
  // A document without frames gives an empty array, not null or a missing key, so a reader of the
  // JSON can loop over it without a special case.
  EXPECT_EQ(Objects(none.out).at(0)["frames"], Json::array());
  EXPECT_EQ(Objects(none.out).at(0)["images"], 0);
  const Result nul = RunInfo({CorpusPath("gif/pygif/nul-application-extension.gif").string()});
  EXPECT_EQ(nul.status, 0);
  const Json extension = Objects(nul.out).at(0)["frames"].at(0)["extensions"].at(0);
  // Built by count, as a literal would end at its first NUL. The identifier must keep its eleven
  // bytes, neither cut nor shown as empty.
  EXPECT_EQ(extension["id"], std::string(11, '\0'));
}

TEST(InfoCommand, DescribesBmpAndJpegFiles) {
  TempDir dir;
  // The palette size is the file's own count, not what the depth allows: 252 where 8 bits could
  // address 256, and 12 where 4 bits could address 16. A top-down file tells a positive height,
  // with its direction under "top_down".
  const Described cases[] = {
      {CorpusPath("bmp/good/pal8.bmp").string(),
       R"({"kind": "BMP", "width": 127, "height": 64, "depth": 8, "palette_size": 252, "compression": "none",
           "header": "BITMAPINFOHEADER", "header_size": 40, "top_down": false})"},
      {CorpusPath("bmp/good/pal8topdown.bmp").string(), R"({"height": 64, "top_down": true})"},
      {CorpusPath("bmp/good/pal4rle.bmp").string(), R"({"depth": 4, "compression": "RLE4", "palette_size": 12})"},
      {CorpusPath("bmp/good/pal8os2.bmp").string(),
       R"({"header": "OS/2 1.x", "header_size": 12, "palette_size": 256})"},
      {CorpusPath("bmp/good/rgb32bf.bmp").string(), R"({"depth": 32, "compression": "bit fields", "palette_size": 0})"},
      {CorpusPath("bmp/good/pal8v5.bmp").string(), R"({"header": "BITMAPV5HEADER", "header_size": 124})"},
      {CorpusPath("jpeg/libjpeg-turbo/testorig.jpg").string(),
       R"({"kind": "JPEG", "width": 227, "height": 149, "depth": 24, "palette_size": 0, "compression": "baseline",
           "header": "JFIF", "components": 3, "progressive": false})"},
      {CorpusPath("jpeg/libjpeg-turbo/testimgari.jpg").string(), R"({"compression": "arithmetic"})"},
  };
  for (const Described& c : cases) ExpectDescribed(c);
}

// A 2 x 1 BMP of 16-bit 5-6-5 pixels behind a 48-byte info header, its
// masks after the header: a Windows header of an odd length, which the
// reader takes as one (OS/2 2.x headers are shorter than 40 bytes or 64).
std::vector<uint8_t> BitFieldBmpWith48ByteHeader() {
  // The pixel offset is 14 + 48 + 12 = 74: file header, info header and masks. Four bytes of
  // pixels bring the size to 78. Both numbers must change along with any part below.
  std::vector<uint8_t> bytes = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 74, 0, 0, 0};  // size, reserved, pixel offset
  const std::vector<uint8_t> header = {
      48, 0, 0,  0, 2, 0, 0, 0, 1, 0, 0, 0,  // size, width, height
      1,  0, 16, 0, 3, 0, 0, 0,              // planes, bits, compression: bit fields
      4,  0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0,  // image size, resolution
      0,  0, 0,  0, 0, 0, 0, 0,              // colors used, important
      0,  0, 0,  0, 0, 0, 0, 0,              // the header's last eight bytes
  };
  // Three 32-bit masks, low byte first: 0xF800 for red, 0x07E0 for green and 0x001F for blue.
  const std::vector<uint8_t> masks = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0x00, 0, 0};
  // Two pixels of two bytes fill the four bytes a BMP row is padded to, so no padding is needed.
  const std::vector<uint8_t> pixels = {0x00, 0xF8, 0x1F, 0x00};  // red, blue
  // The order matters: the masks must lie between the header and the pixels, at bytes 62 to 73,
  // for the pixel offset above to hold.
  for (const auto* part : {&header, &masks, &pixels}) bytes.insert(bytes.end(), part->begin(), part->end());
  return bytes;
}

// info tells a header as the reader took it, not by a rule of its own.
TEST(InfoCommand, DescribesPngAndWebpFilesFromTheirCodecs) {
  // "depth" counts the bits of a whole pixel, "bit_depth" those of one channel: gray with alpha at
  // 16 bits gives 2 x 16 = 32. A palette image with transparency keeps the depth of its index, 4.
  // For WebP "frames" is a number, where GIF has a list.
  const Described cases[] = {
      {TestDataPath("png/rgb8.png").string(),
       R"({"kind": "PNG", "width": 36, "height": 28, "depth": 24, "palette_size": 0, "compression": "deflate",
           "header": "IHDR", "color_type": "RGB", "bit_depth": 8, "interlace": "none", "alpha": false})"},
      {TestDataPath("png/palette4-trns.png").string(),
       R"({"depth": 4, "palette_size": 16, "color_type": "palette", "bit_depth": 4, "alpha": true})"},
      {TestDataPath("png/rgba8-adam7.png").string(), R"({"depth": 32, "interlace": "Adam7", "alpha": true})"},
      {TestDataPath("png/grayalpha16.png").string(), R"({"depth": 32, "color_type": "gray+alpha", "bit_depth": 16})"},
      {TestDataPath("webp/lossy.webp").string(),
       R"({"kind": "WebP", "width": 36, "height": 28, "depth": 24, "palette_size": 0, "compression": "lossy",
           "header": "VP8", "alpha": false, "animated": false, "frames": 1})"},
      {TestDataPath("webp/lossless-alpha.webp").string(),
       R"({"depth": 32, "compression": "lossless", "header": "VP8L", "alpha": true})"},
      {TestDataPath("webp/anim.webp").string(),
       R"({"width": 24, "height": 24, "header": "VP8X", "animated": true, "frames": 3})"},
      {TestDataPath("webp/anim-mixed.webp").string(), R"({"compression": "lossy and lossless", "frames": 2})"},
  };
  for (const Described& c : cases) ExpectDescribed(c);
  // A damaged file's reason names it; the rest are still described.
  TempDir dir;
  std::vector<uint8_t> png = ReadFileBytes(TestDataPath("png/rgb8.png"));
  // The CRC starts at 8 (signature) + 4 (length) + 4 (type) + 13 (IHDR data) = 29. Flipping one
  // bit of it leaves the header's fields intact, so the checksum alone is at fault.
  png[29] ^= 1;  // the IHDR's CRC
  WriteFileBytes(dir / "bad.png", png);
  const Result r = RunInfo({(dir / "bad.png").string(), TestDataPath("webp/lossy.webp").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "picconv: " + (dir / "bad.png").string() + ": PNG error: IHDR: CRC error.\n");
  // Just the WebP file has a line. The failed one before it gives no object, yet still turns the
  // status to 1.
  EXPECT_EQ(Objects(r.out).size(), 1u);
}

TEST(InfoCommand, TellsAHeaderAsTheReaderTakesIt) {
  TempDir dir;
  WriteFileBytes(dir / "fields.bmp", BitFieldBmpWith48ByteHeader());
  // RIFF is also how a WebP file begins, so these four bytes must not be enough to settle the
  // kind: the GIF behind them is what has to be told.
  std::vector<uint8_t> framed = {'R', 'I', 'F', 'F'};  // four bytes before the signature
  const std::vector<uint8_t> gif =
      GifBuilder().Header(1, 1, TestColorTable(2)).Image(0, 0, 1, 1, {1}).Trailer().Bytes();
  framed.insert(framed.end(), gif.begin(), gif.end());
  WriteFileBytes(dir / "framed.gif", framed);
  // A header length without a name of its own is told as "unknown", while "header_size" still
  // gives the real 48.
  const struct Case {
    const char* file;
    const char* expected;
  } cases[] = {
      {"fields.bmp",
       R"({"kind": "BMP", "width": 2, "height": 1, "depth": 16, "compression": "bit fields", "header": "unknown",
           "header_size": 48})"},
      {"framed.gif", R"({"kind": "GIF", "width": 1, "images": 1, "warnings": []})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Result r = RunInfo({(dir / c.file).string()});
    // Stops the whole test, not just this case, because the loop stands in the test body. Without
    // a line of output, at(0) below would throw.
    ASSERT_EQ(r.status, 0) << r.err;
    const Json json = Objects(r.out).at(0);
    const Json expected = Json::parse(c.expected);
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(json.at(key), value) << key;
  }
}

TEST(InfoCommand, ProgressiveAndGrayscaleJpegsMadeByCjpeg) {
  TempDir dir;
  const std::string ppm = (dir / "in.ppm").string();
  const std::string pgm = (dir / "in.pgm").string();
  // Binary PPM: two pixels in one row, a maximum of 255, then three bytes for each pixel. The PGM
  // below has one byte for each, which makes its JPEG a single-component one.
  WriteFileBytes(ppm, {'P', '6', '\n', '2', ' ', '1', '\n', '2', '5', '5', '\n', 1, 2, 3, 4, 5, 6});
  WriteFileBytes(pgm, {'P', '5', '\n', '2', ' ', '1', '\n', '2', '5', '5', '\n', 1, 2});
  const std::string progressive = (dir / "p.jpg").string();
  const std::string gray = (dir / "g.jpg").string();
  // Needs cjpeg on the PATH. If it is missing or fails, system() returns a value other than 0 and
  // the test stops here.
  ASSERT_EQ(std::system(("cjpeg -progressive -outfile " + progressive + " " + ppm).c_str()), 0);
  ASSERT_EQ(std::system(("cjpeg -outfile " + gray + " " + pgm).c_str()), 0);
  const Result r = RunInfo({progressive, gray});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<Json> objects = Objects(r.out);
  // Must hold before the objects are indexed, as operator[] on a vector does not check its range.
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0]["progressive"], true);
  EXPECT_EQ(objects[0]["compression"], "progressive");
  EXPECT_EQ(objects[1]["components"], 1);
  // One component of 8 bits, where a color JPEG has 3 x 8 = 24.
  EXPECT_EQ(objects[1]["depth"], 8);
}

TEST(InfoCommand, SeveralFilesGoOnPastOneThatFails) {
  TempDir dir;
  // The names below are relative, so messages and "file" values can be compared as plain text,
  // without the temporary folder's path.
  testing_support::CurrentDirGuard here(dir.path());
  // A 1 x 1 screen without a color table, so the reader comes straight to 0x21, an extension,
  // whose label 0x2A is none that GIF defines.
  WriteFileBytes(dir / "bad.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x21, 0x2A, 0x00});
  WriteFileBytes(dir / "text.txt", {'h', 'i'});
  // The file named "-" is a BMP while standard input holds a GIF, so the kind told shows which of
  // the two was read.
  WriteFileBytes(dir / "-", ReadFileBytes(CorpusPath("bmp/good/pal8.bmp")));
  const std::vector<uint8_t> gif = ReadFileBytes(CorpusPath("gif/wuffs/muybridge.gif"));
  // Files that fail stand before, between and after the good ones, so stopping at the first
  // failure would lose an object or a message checked below.
  const Result r = RunInfo({"bad.gif", "-", "none.gif", "./-", "text.txt"}, std::string(gif.begin(), gif.end()));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "picconv: bad.gif: Unknown extension type.\n"
            "picconv: none.gif: Cannot open file none.gif. (No such file or directory)\n"
            "picconv: text.txt: not a BMP, JPEG, GIF, PNG or WebP file.\n");
  const std::vector<Json> objects = Objects(r.out);
  ASSERT_EQ(objects.size(), 2u);
  // Objects keep the order of the arguments, and a failed file leaves no gap: index 1 is the
  // fourth argument.
  EXPECT_EQ(objects[0]["file"], "-");
  EXPECT_EQ(objects[0]["kind"], "GIF");
  EXPECT_EQ(objects[1]["file"], "./-");
  EXPECT_EQ(objects[1]["kind"], "BMP");
}

TEST(InfoCommand, LoadFailuresNameTheirFile) {
  TempDir dir;
  // Ends after the screen width, in the middle of the header.
  WriteFileBytes(dir / "cut.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0});
  WriteFileBytes(dir / "empty.bmp", {});
  // Ends inside the first segment: the start marker, an APP0 marker and one of the two bytes of
  // its length.
  WriteFileBytes(dir / "cut.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00});
  // Content of no known kind is read as its name says, by that reader.
  WriteFileBytes(dir / "empty.gif", {});
  // Plain text without any signature, so the name's .bmp decides which reader refuses it. In the
  // same way, the two empty files get different messages for the same lack of content.
  const std::string text = "hello, this is no picture";
  WriteFileBytes(dir / "junk.bmp", std::vector<uint8_t>(text.begin(), text.end()));
  // Each message is just the beginning of what is expected, which leaves open the JPEG error's
  // number and the rest of the system's wording.
  const struct {
    std::string file;
    std::string message;
  } cases[] = {{(dir / "none.gif").string(), "Cannot open file " + (dir / "none.gif").string() + ". (No such file"},
               {dir.path().string(), "Cannot open file " + dir.path().string() + ". (Is a directory)"},
               {CorpusPath("bmp/bad/badplanes.bmp").string(), "Bitmap image is not valid"},
               {(dir / "cut.gif").string(), "Premature end of data"},
               {(dir / "empty.bmp").string(), "the file is empty"},
               {(dir / "empty.gif").string(), "Premature end of data"},
               {(dir / "junk.bmp").string(), "Bitmap image is not valid"},
               {(dir / "cut.jpg").string(), "JPEG error #"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Result r = RunInfo({c.file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("picconv: " + c.file + ": " + c.message)) << r.err;
    // One newline in all, and that at the end: a failure is told in exactly one line.
    EXPECT_TRUE(r.err.ends_with("\n") && std::count(r.err.begin(), r.err.end(), '\n') == 1) << r.err;
  }
}

TEST(InfoCommand, UsageErrorsExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* problem;
  };
  // The arguments are checked before a file is opened: a.gif does not exist here, yet the usage
  // error is all that is told. "--" ends the options but is not itself a file, so alone it leaves
  // nothing to describe.
  const Case cases[] = {
      {{}, "no file given"},
      {{"-v", "a.gif"}, "unknown option '-v'"},
      {{"--"}, "no file given"},
      {{"-", "a.gif", "-"}, "standard input can be read only once"},
  };
  for (const Case& c : cases) {
    const Result r = RunInfo(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "picconv info: " + std::string(c.problem) + "; see `picconv --help`\n");
  }
  TempDir dir;
  WriteFileBytes(dir / "-x.gif", GifBuilder().Header(1, 1, TestColorTable(2)).Image(0, 0, 1, 1, {1}).Bytes());
  testing_support::CurrentDirGuard here(dir.path());
  // Without "--" a name that begins with a dash would be taken for an option, as "-v" is above.
  EXPECT_EQ(RunInfo({"--", "-x.gif"}).status, 0);
}

TEST(InfoCommand, TextsBecomeValidUtf8) {
  // Valid UTF-8 passes unchanged, control characters and NUL included. In the invalid texts each
  // byte from 0x80 up is read as the Latin-1 character of that number and written as two bytes:
  // 0xE9 becomes 0xC3 0xA9, while the "t" beside it stays. This matters because dump() throws on a
  // string that is not UTF-8.
  const struct {
    std::string text;
    std::string utf8;
  } cases[] = {
      {"plain", "plain"},
      {std::string("\x01\n\x1f\x7f", 4), std::string("\x01\n\x1f\x7f", 4)},
      {std::string(1, '\0'), std::string(1, '\0')},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xFF\xE9t\xE9", "\xC3\xBF\xC3\xA9t\xC3\xA9"},            // Latin-1 bytes
      {"\xC3", "\xC3\x83"},                                      // cut sequence
      {"\xC0\x80", "\xC3\x80\xC2\x80"},                          // overlong
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},              // surrogate
      {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},  // past U+10FFFF
      {"\xE2\x82", "\xC3\xA2\xC2\x82"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidUtf8(c.text), c.utf8);
    // What JSON needs: the text goes out and reads back.
    EXPECT_EQ(Json::parse(Json(ValidUtf8(c.text)).dump()).get<std::string>(), c.utf8);
  }
}

}  // namespace
