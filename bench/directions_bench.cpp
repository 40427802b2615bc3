// Every direction and `copy` against its fastest peer, as whole commands on
// the same files, at 12 and 48 megapixels and at 160 x 120 (where starting
// the program is most of the work), on a photo and a flat picture, and
// `--version` against gifsicle's.
// Each iteration runs our program and the peer one after the other (the
// order turns every iteration), so that both see the same load on a shared
// machine; the counters are the medians of wall time and of peak memory
// (the child's maximum resident set), and speedup is the peer's time over
// ours (above 1 we are faster). Memory is also given over one base for
// every direction, the W x H x 3 bytes of the true-color picture
// (ours_xRGB, peer_xRGB), and the end prints the table the README shows.
//
// No part of picconv makes the pictures: the photo is a real one (the
// libjpeg test photo of the test corpus) enlarged by ImageMagick with a
// little noise, the flat one ImageMagick's own logo enlarged without
// smoothing; their JPEG files come from cjpeg, their GIF files from Pillow
// (an adaptive 256-color palette; ImageMagick where Pillow is missing).
//
// Peers: cjpeg (bmp -> jpg, gif -> jpg), djpeg (jpg -> bmp), Pillow with the
// web palette and no dither (bmp -> gif, jpg -> gif, gif -> bmp; ImageMagick
// where Pillow is missing), gifsicle (copy).
//
//   --baseline=PROGRAM  also runs another picconv, interleaved with the
//                       others (base_ms, base_MB), to compare two builds;
//   --picconv=PROGRAM   ours, when not the one built beside this benchmark.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench_support.h"

namespace {

std::string picconvProgram;   // --picconv
std::string baselineProgram;  // --baseline

struct Size {
  int width;
  int height;
};
constexpr Size k12 = {4000, 3000};
constexpr Size k48 = {8000, 6000};
constexpr Size kSmall = {160, 120};

std::string Label(Size size) {
  if (size.width * size.height < 1000000) return std::to_string(size.width) + "x" + std::to_string(size.height);
  return std::to_string(size.width * size.height / 1000000) + "MP";
}

// Pillow from the system's Python, when it is there.
bool HavePillow() {
  static const bool have = [] {
    pid_t pid = 0;
    const char* argv[] = {"/usr/bin/python3", "-c", "import PIL", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int status = 0;
    const bool ran = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) == 0 &&
                     waitpid(pid, &status, 0) == pid;
    posix_spawn_file_actions_destroy(&actions);
    return ran && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return have;
}

// The pictures of one size as BMP, JPEG and GIF files, and the GIF of a
// 16384 x 16384 screen with a single 1 x 1 frame, in a scratch folder
// removed at exit.
class Inputs {
 public:
  Inputs() = default;

  const std::string& File(const std::string& picture, Size size, const char* extension) {
    const std::string name = picture + "-" + Label(size) + extension;
    if (!made_.count(name)) Make(picture, size);
    return made_.at(name);
  }

  std::string BigScreenGif() {
    const std::string path = folder_.Path("screen16k.gif");
    if (!std::filesystem::exists(path)) {
      // Header, a 16384 x 16384 screen with a 2-entry table, one 1 x 1 frame.
      const uint8_t bytes[] = {'G', 'I', 'F', '8', '7', 'a', 0x00, 0x40, 0x00, 0x40, 0x80, 0,
                               0,   0,   0,   0,   255, 255, 255,  0x2C, 0,    0,    0,    0,
                               1,   0,   1,   0,   0,   2,   2,    0x44, 0x01, 0,    0x3B};
      std::FILE* file = std::fopen(path.c_str(), "wb");
      if (!file || std::fwrite(bytes, 1, sizeof bytes, file) != sizeof bytes || std::fclose(file) != 0) std::exit(1);
    }
    return path;
  }

  std::string Scratch(const std::string& name) const { return folder_.Path(name.c_str()); }

 private:
  ScratchFolder folder_{"picconv-directions-"};
  std::map<std::string, std::string> made_;

  void Make(const std::string& picture, Size size) {
    const std::string base = folder_.Path((picture + "-" + Label(size)).c_str());
    const std::string geometry = std::to_string(size.width) + "x" + std::to_string(size.height) + "!";
    if (picture == "photo") {
      Tool({"/usr/bin/convert", std::string(PICCONV_CORPUS_DIR) + "/jpeg/libjpeg-turbo/testorig.jpg", "-resize",
            geometry, "-attenuate", "0.3", "+noise", "Gaussian", "-type", "TrueColor", "BMP3:" + base + ".bmp"});
    } else {
      Tool({"/usr/bin/convert", "logo:", "-filter", "point", "-resize", geometry, "-type", "TrueColor",
            "BMP3:" + base + ".bmp"});
    }
    Tool({"/usr/bin/cjpeg", "-quality", "90", "-outfile", base + ".jpg", base + ".bmp"});
    if (HavePillow()) {
      Tool({"/usr/bin/python3", "-c",
            "import sys; from PIL import Image; Image.open(sys.argv[1]).convert('P', "
            "palette=Image.Palette.ADAPTIVE, colors=256).save(sys.argv[2])",
            base + ".bmp", base + ".gif"});
    } else {
      Tool({"/usr/bin/convert", base + ".bmp", "-colors", "256", base + ".gif"});
    }
    for (const char* extension : {".bmp", ".jpg", ".gif"}) {
      made_[picture + "-" + Label(size) + extension] = base + extension;
    }
  }

  // A program that makes an input; one that fails leaves no input at all.
  static void Tool(const std::vector<std::string>& args) {
    if (!RanWell(args)) {
      std::fprintf(stderr, "directions_bench: %s could not make an input\n", args[0].c_str());
      std::exit(1);
    }
  }
};

Inputs& TheInputs() {
  static Inputs inputs;
  return inputs;
}

std::string OurProgram() {
  if (!picconvProgram.empty()) return picconvProgram;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "src" / "cli" / "picconv").string();
}

struct Run {
  double seconds = 0;
  double peakMB = 0;
  bool ok = false;
};

// The child starts as a copy of this process's memory map until it runs the
// program, and its peak counts that copy's high-water mark: lowered to what
// this process holds now, which is kept small (floor_MB).
double LowerOwnPeak() {
  malloc_trim(0);
  if (FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", file);
    std::fclose(file);
  }
  double peakMB = 0;
  if (FILE* file = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
      if (std::strncmp(line, "VmHWM:", 6) == 0) peakMB = std::atof(line + 6) / 1024.0;
    }
    std::fclose(file);
  }
  return peakMB;
}

// One whole command: wall time from start to reaped, and its peak memory.
Run Measure(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Run run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = 0;
  rusage usage{};
  // What a command prints (a version) is not for the table.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// A command of one runner, with the target it writes (removed before each
// run: ours never overwrite).
struct Runner {
  std::string name;  // counter prefix
  std::vector<std::string> args;
  std::string target;
};

void RemoveFile(const std::string& name) {
  std::error_code ec;
  std::filesystem::remove(name, ec);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A line of the table printed at the end.
struct TableRow {
  std::string name;  // direction/picture/size
  std::string peer;
  double oursMs, peerMs, oursMB, peerMB, rgbMB;
};
std::vector<TableRow> tableRows;

std::string PeerName(const Runner& peer) {
  const std::string program = std::filesystem::path(peer.args[0]).filename().string();
  return program == "python3" ? "Pillow" : program == "convert" ? "ImageMagick" : program;
}

void PrintTable() {
  if (tableRows.empty()) return;
  std::printf(
      "\n| direction | picture | size | picconv ms | peer | peer ms | speed-up | picconv MB | peer MB | "
      "picconv / (W x H x 3) |\n|---|---|---|---|---|---|---|---|---|---|\n");
  for (const TableRow& row : tableRows) {
    std::string parts[3];
    size_t from = 0;
    for (std::string& part : parts) {
      const size_t slash = row.name.find('/', from);
      part = row.name.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
      from = slash == std::string::npos ? row.name.size() : slash + 1;
    }
    // Small commands take about a millisecond: their times in hundredths.
    const int digits = row.oursMs < 10 ? 2 : 0;
    std::printf("| %s | %s | %s | %.*f | %s | %.*f | x%.2f | %.1f | %.1f | %.3f |\n", parts[0].c_str(),
                parts[1].c_str(), parts[2].c_str(), digits, row.oursMs, row.peer.c_str(), digits, row.peerMs,
                row.oursMs > 0 ? row.peerMs / row.oursMs : 0, row.oursMB, row.peerMB,
                row.rgbMB > 0 ? row.oursMB / row.rgbMB : 0);
  }
}

// rgbMB: W x H x 3 of the picture, the base of every direction's memory.
void RunInterleaved(benchmark::State& state, std::vector<Runner> runners, const std::string& name, double rgbMB) {
  std::vector<std::vector<double>> seconds(runners.size()), peaks(runners.size());
  double floorMB = 0;
  size_t turn = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < runners.size(); ++k) {
      const size_t i = (turn + k) % runners.size();
      RemoveFile(runners[i].target);
      floorMB = std::max(floorMB, LowerOwnPeak());
      const Run run = Measure(runners[i].args);
      if (!run.ok) {
        state.SkipWithError((runners[i].name + ": " + runners[i].args[0] + " failed").c_str());
        return;
      }
      seconds[i].push_back(run.seconds);
      peaks[i].push_back(run.peakMB);
    }
    ++turn;
    state.SetIterationTime(seconds[0].back());
  }
  const double ours = Median(seconds[0]);
  for (size_t i = 0; i < runners.size(); ++i) {
    const double median = Median(seconds[i]);
    state.counters[runners[i].name + "_ms"] = median * 1000;
    state.counters[runners[i].name + "_MB"] = Median(peaks[i]);
    // How far the slowest run lay above the median: the noise of the machine.
    const double slowest = *std::max_element(seconds[i].begin(), seconds[i].end());
    state.counters[runners[i].name + "_spread%"] = median > 0 ? (slowest / median - 1) * 100 : 0;
    if (i > 0 && runners[i].name != "base") state.counters["speedup"] = median / ours;
  }
  state.counters["rgb_MB"] = rgbMB;
  if (rgbMB > 0) {
    state.counters["ours_xRGB"] = Median(peaks[0]) / rgbMB;
    state.counters["peer_xRGB"] = Median(peaks.back()) / rgbMB;
  }
  state.counters["floor_MB"] = floorMB;
  tableRows.push_back({name, PeerName(runners.back()), ours * 1000, Median(seconds.back()) * 1000, Median(peaks[0]),
                       Median(peaks.back()), rgbMB});
}

// Our program, and the baseline when given, converting source in a copy of
// its own (the target is written beside the source).
void AddOurs(std::vector<Runner>& runners, const std::string& direction, const std::string& source,
             const std::string& extension) {
  Inputs& in = TheInputs();
  const auto add = [&](const std::string& name, const std::string& program) {
    const std::filesystem::path from(source);
    const std::string copy = in.Scratch(name + "-" + from.filename().string());
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
    const std::string target = std::filesystem::path(copy).replace_extension(extension).string();
    runners.push_back({name, {program, "convert", "-d", direction, copy}, target});
  };
  add("ours", OurProgram());
  if (!baselineProgram.empty()) add("base", baselineProgram);
}

Runner Cjpeg(const std::string& source, const std::string& target) {
  return {"peer", {"/usr/bin/cjpeg", "-quality", "90", "-outfile", target, source}, target};
}

Runner Pillow(const std::string& source, const std::string& target, bool webPalette) {
  const std::string script = webPalette
                                 ? "import sys; from PIL import Image; Image.open(sys.argv[1]).convert('P', "
                                   "palette=Image.Palette.WEB, dither=Image.Dither.NONE).save(sys.argv[2])"
                                 : "import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])";
  return {"peer", {"/usr/bin/python3", "-c", script, source, target}, target};
}

Runner ImageMagick(const std::string& source, const std::string& target, bool webPalette) {
  if (webPalette)
    return {"peer", {"/usr/bin/convert", source, "-dither", "None", "-remap", "netscape:", target}, target};
  return {"peer", {"/usr/bin/convert", source, target}, target};
}

Runner PaletteTool(const std::string& source, const std::string& target, bool webPalette) {
  return HavePillow() ? Pillow(source, target, webPalette) : ImageMagick(source, target, webPalette);
}

double MB(Size size, int bytesPerPixel) {
  return static_cast<double>(size.width) * size.height * bytesPerPixel / (1024.0 * 1024.0);
}

void BM_BmpToJpg(benchmark::State& state, std::string picture, Size size) {
  Inputs& in = TheInputs();
  const std::string source = in.File(picture, size, ".bmp");
  std::vector<Runner> runners;
  AddOurs(runners, "bmp2jpg", source, ".jpg");
  runners.push_back(Cjpeg(source, in.Scratch("cjpeg.jpg")));
  RunInterleaved(state, runners, "bmp2jpg/" + picture + "/" + Label(size), MB(size, 3));
}

void BM_JpgToBmp(benchmark::State& state, std::string picture, Size size) {
  Inputs& in = TheInputs();
  const std::string source = in.File(picture, size, ".jpg");
  std::vector<Runner> runners;
  AddOurs(runners, "jpg2bmp", source, ".bmp");
  const std::string theirs = in.Scratch("djpeg.bmp");
  runners.push_back({"peer", {"/usr/bin/djpeg", "-bmp", "-outfile", theirs, source}, theirs});
  RunInterleaved(state, runners, "jpg2bmp/" + picture + "/" + Label(size), MB(size, 3));
}

void BM_BmpToGif(benchmark::State& state, std::string picture, Size size) {
  Inputs& in = TheInputs();
  const std::string source = in.File(picture, size, ".bmp");
  std::vector<Runner> runners;
  AddOurs(runners, "bmp2gif", source, ".gif");
  runners.push_back(PaletteTool(source, in.Scratch("peer.gif"), true));
  RunInterleaved(state, runners, "bmp2gif/" + picture + "/" + Label(size), MB(size, 3));
}

void BM_JpgToGif(benchmark::State& state, std::string picture, Size size) {
  Inputs& in = TheInputs();
  const std::string source = in.File(picture, size, ".jpg");
  std::vector<Runner> runners;
  AddOurs(runners, "jpg2gif", source, ".gif");
  runners.push_back(PaletteTool(source, in.Scratch("peer2.gif"), true));
  RunInterleaved(state, runners, "jpg2gif/" + picture + "/" + Label(size), MB(size, 3));
}

void BM_GifToBmp(benchmark::State& state, std::string picture, Size size) {
  Inputs& in = TheInputs();
  const std::string source = in.File(picture, size, ".gif");
  std::vector<Runner> runners;
  AddOurs(runners, "gif2bmp", source, ".bmp");
  runners.push_back(PaletteTool(source, in.Scratch("peer.bmp"), false));
  RunInterleaved(state, runners, "gif2bmp/" + picture + "/" + Label(size), MB(size, 3));
}

void BM_GifToJpg(benchmark::State& state, std::string picture, Size size) {
  Inputs& in = TheInputs();
  const std::string source = in.File(picture, size, ".gif");
  std::vector<Runner> runners;
  AddOurs(runners, "gif2jpg", source, ".jpg");
  runners.push_back(Cjpeg(source, in.Scratch("cjpeg-gif.jpg")));
  RunInterleaved(state, runners, "gif2jpg/" + picture + "/" + Label(size), MB(size, 3));
}

void BM_Copy(benchmark::State& state, std::string picture, Size size) {
  Inputs& in = TheInputs();
  const std::string source = in.File(picture, size, ".gif");
  std::vector<Runner> runners;
  const std::string ours = in.Scratch("copy-ours.gif");
  runners.push_back({"ours", {OurProgram(), "copy", source, ours}, ours});
  if (!baselineProgram.empty()) {
    const std::string base = in.Scratch("copy-base.gif");
    runners.push_back({"base", {baselineProgram, "copy", source, base}, base});
  }
  const std::string theirs = in.Scratch("gifsicle.gif");
  runners.push_back({"peer", {"/usr/bin/gifsicle", source, "-o", theirs}, theirs});
  RunInterleaved(state, runners, "copy/" + picture + "/" + Label(size), MB(size, 3));
}

// The 35-byte GIF whose screen is 16384 x 16384.
void BM_GifToJpgBigScreen(benchmark::State& state) {
  Inputs& in = TheInputs();
  const std::string source = in.BigScreenGif();
  std::vector<Runner> runners;
  AddOurs(runners, "gif2jpg", source, ".jpg");
  runners.push_back(Cjpeg(source, in.Scratch("cjpeg-screen.jpg")));
  RunInterleaved(state, runners, "gif2jpg/screen/16384 x 16384", MB({16384, 16384}, 3));
}

// Starting and ending, with nothing to convert.
void BM_Version(benchmark::State& state) {
  std::vector<Runner> runners;
  runners.push_back({"ours", {OurProgram(), "--version"}, ""});
  if (!baselineProgram.empty()) runners.push_back({"base", {baselineProgram, "--version"}, ""});
  runners.push_back({"peer", {"/usr/bin/gifsicle", "--version"}, ""});
  RunInterleaved(state, runners, "--version/-/-", 0);
}

void Register() {
  using Direction = void (*)(benchmark::State&, std::string, Size);
  const struct {
    const char* name;
    Direction run;
  } directions[] = {
      {"bmp2jpg", BM_BmpToJpg}, {"jpg2bmp", BM_JpgToBmp}, {"bmp2gif", BM_BmpToGif}, {"jpg2gif", BM_JpgToGif},
      {"gif2bmp", BM_GifToBmp}, {"gif2jpg", BM_GifToJpg}, {"copy", BM_Copy},
  };
  benchmark::RegisterBenchmark("--version", BM_Version)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(301);
  for (Size size : {kSmall, k12, k48}) {
    for (const auto& direction : directions) {
      for (const char* picture : {"photo", "flat"}) {
        const std::string name = std::string(direction.name) + "/" + picture + "/" + Label(size);
        benchmark::RegisterBenchmark(name.c_str(), direction.run, std::string(picture), size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(size.width == kSmall.width ? 201
                         : size.width == k12.width  ? 5
                                                    : 3);
      }
    }
  }
  benchmark::RegisterBenchmark("gif2jpg/screen16384", BM_GifToJpgBigScreen)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string* option = nullptr;
    size_t length = 0;
    if (std::strncmp(argv[i], "--baseline=", 11) == 0) option = &baselineProgram, length = 11;
    if (std::strncmp(argv[i], "--picconv=", 10) == 0) option = &picconvProgram, length = 10;
    if (!option) continue;
    *option = argv[i] + length;
    std::copy(argv + i + 1, argv + argc, argv + i);
    --argc;
    --i;
  }
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable();
  return 0;
}
