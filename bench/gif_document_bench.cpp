// What a GIF document costs in the number of its items: loading, saving,
// copying (a document assigned from another) and destroying documents of
// 10k, 100k and 1M 1x1 frames, comments or graphic control blocks; the time
// per item should stay flat from 10k to 1M. BM_GiflibLoad is giflib's
// DGifSlurp and DGifCloseFile of the same files, to compare with BM_Load plus
// BM_Destroy. BM_PeakMemory loads files made of extensions in 1-byte
// sub-blocks in a child process (reader 0 ours, 1 giflib) and reports the
// child's peak memory beside the file's size (peak_MB, file_MB, ratio).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "gif/gif_image.h"
#include "platform/stream.h"

#ifdef PICCONV_HAVE_GIFLIB
#include "support/giflib_memory.h"
#endif

namespace {

enum ItemKind : int { kFrames, kComments, kControlBlocks };

const char* KindName(int kind) {
  switch (kind) {
    case kFrames: return "frames";
    case kComments: return "comments";
    default: return "control blocks";
  }
}

void Append(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }

// "GIF89a", a 1x1 screen with a two-color global table.
std::vector<uint8_t> Header() { return {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255}; }

// A 1x1 image of color 0: code size 2, then clear, 0, end in one sub-block.
void AppendImage(std::vector<uint8_t>& out) {
  Append(out, {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0});
  Append(out, {2, 2, 0x44, 0x01, 0});
}

// count items of a kind; comments and control blocks all stand in front of
// one image.
std::vector<uint8_t> ItemFile(int kind, int64_t count) {
  std::vector<uint8_t> out = Header();
  for (int64_t i = 0; i < count; ++i) {
    if (kind == kFrames) {
      AppendImage(out);
    } else if (kind == kComments) {
      Append(out, {0x21, 0xFE, 1, 'x', 0});
    } else {
      Append(out, {0x21, 0xF9, 4, 0, 0, 0, 0, 0});
    }
  }
  if (kind != kFrames) AppendImage(out);
  out.push_back(0x3B);
  return out;
}

// One extension of about megabytes MB in 1-byte sub-blocks in front of one
// image: a comment (kind 0) or an application extension nobody knows (1).
std::vector<uint8_t> SubBlockFile(int kind, int64_t megabytes) {
  std::vector<uint8_t> out = Header();
  if (kind == 0) {
    Append(out, {0x21, 0xFE});
  } else {
    Append(out, {0x21, 0xFF, 11, 'P', 'I', 'C', 'C', 'O', 'N', 'V', 'B', 'E', 'N', 'C'});
  }
  const int64_t blocks = megabytes * 1024 * 1024 / 2;
  out.reserve(out.size() + static_cast<size_t>(2 * blocks) + 32);
  for (int64_t i = 0; i < blocks; ++i) Append(out, {1, static_cast<uint8_t>('a' + i % 26)});
  out.push_back(0);
  AppendImage(out);
  out.push_back(0x3B);
  return out;
}

std::unique_ptr<TGIFImage> Loaded(const std::vector<uint8_t>& bytes) {
  auto document = std::make_unique<TGIFImage>();
  TBytesStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  document->LoadFromStream(stream);
  return document;
}

void Report(benchmark::State& state, int64_t count) {
  state.SetItemsProcessed(state.iterations() * count);
  state.SetLabel(KindName(static_cast<int>(state.range(0))));
}

void BM_Load(benchmark::State& state) {
  const std::vector<uint8_t> bytes = ItemFile(static_cast<int>(state.range(0)), state.range(1));
  for (auto _ : state) {
    TGIFImage document;
    TBytesStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    document.LoadFromStream(stream);
    state.PauseTiming();  // destruction has a benchmark of its own
    document.ResetDocument();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  Report(state, state.range(1));
}

void BM_Save(benchmark::State& state) {
  const std::vector<uint8_t> bytes = ItemFile(static_cast<int>(state.range(0)), state.range(1));
  std::unique_ptr<TGIFImage> document = Loaded(bytes);
  for (auto _ : state) {
    TMemoryStream stream;
    document->SaveToStream(stream);
    benchmark::DoNotOptimize(stream.Memory());
  }
  Report(state, state.range(1));
}

void BM_Copy(benchmark::State& state) {
  const std::vector<uint8_t> bytes = ItemFile(static_cast<int>(state.range(0)), state.range(1));
  std::unique_ptr<TGIFImage> source = Loaded(bytes);
  for (auto _ : state) {
    TGIFImage copy;
    copy.Assign(source.get());
    state.PauseTiming();
    copy.ResetDocument();
    state.ResumeTiming();
  }
  Report(state, state.range(1));
}

void BM_Destroy(benchmark::State& state) {
  const std::vector<uint8_t> bytes = ItemFile(static_cast<int>(state.range(0)), state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TGIFImage> document = Loaded(bytes);
    state.ResumeTiming();
    document.reset();
  }
  Report(state, state.range(1));
}

void ItemArguments(benchmark::internal::Benchmark* b) {
  for (int kind : {kFrames, kComments, kControlBlocks}) {
    for (int64_t count : {10'000, 100'000, 1'000'000}) b->Args({kind, count});
  }
  b->ArgNames({"kind", "items"})->Unit(benchmark::kMillisecond)->Iterations(1);
}

#ifdef PICCONV_HAVE_GIFLIB
// The whole file into giflib's structures and freed again; false when giflib
// fails to read it.
bool GiflibSlurp(const std::vector<uint8_t>& bytes) {
  testing_support::GiflibMemoryReader reader{&bytes};
  int error = 0;
  GifFileType* file = testing_support::OpenGifInMemory(reader, &error);
  if (!file) return false;
  const bool read = DGifSlurp(file) == GIF_OK;
  DGifCloseFile(file, &error);
  return read;
}

void BM_GiflibLoad(benchmark::State& state) {
  const std::vector<uint8_t> bytes = ItemFile(static_cast<int>(state.range(0)), state.range(1));
  for (auto _ : state) {
    if (!GiflibSlurp(bytes)) state.SkipWithError("giflib could not read the file");
  }
  Report(state, state.range(1));
}
BENCHMARK(BM_GiflibLoad)->Apply(ItemArguments);
#endif

BENCHMARK(BM_Load)->Apply(ItemArguments);
BENCHMARK(BM_Save)->Apply(ItemArguments);
BENCHMARK(BM_Copy)->Apply(ItemArguments);
BENCHMARK(BM_Destroy)->Apply(ItemArguments);

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), or -1.
int64_t StatusBytes(const char* field) {
  std::FILE* file = std::fopen("/proc/self/status", "r");
  if (!file) return -1;
  char line[256];
  int64_t bytes = -1;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, file)) {
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      bytes = std::strtoll(line + length + 1, nullptr, 10) * 1024;
      break;
    }
  }
  std::fclose(file);
  return bytes;
}

// Run as "--peak-of-load FILE READER RESULT" (READER 0 ours, 1 giflib): loads
// FILE in this fresh process and writes the peak resident memory beyond what
// the process held before loading, in bytes, into RESULT (-1 when the load
// failed). A process of its own, not a fork, so that no heap left over by
// other benchmarks hides the growth.
int ReportPeakOfLoad(const char* path, bool giflib, const char* result) {
  const int64_t before = StatusBytes("VmRSS");
  int64_t growth = -1;
  if (giflib) {
#ifdef PICCONV_HAVE_GIFLIB
    int error = 0;
    if (GifFileType* file = DGifOpenFileName(path, &error)) {
      const bool loaded = DGifSlurp(file) == GIF_OK;
      const int64_t peak = StatusBytes("VmHWM");
      if (loaded && before >= 0 && peak >= 0) growth = peak - before;
      DGifCloseFile(file, &error);
    }
#endif
  } else {
    try {
      TGIFImage document;
      TFileStream stream(path, fmOpenRead);
      document.LoadFromStream(stream);
      const int64_t peak = StatusBytes("VmHWM");
      if (before >= 0 && peak >= 0) growth = peak - before;
    } catch (...) {
    }
  }
  std::FILE* out = std::fopen(result, "w");
  if (!out) return 1;
  std::fprintf(out, "%lld\n", static_cast<long long>(growth));
  return std::fclose(out) == 0 ? 0 : 1;
}

void BM_PeakMemory(benchmark::State& state) {
  ScratchFolder folder("picconv-gif-document-bench-");
  const std::string path = folder.Path("sub-blocks.gif");
  const std::vector<uint8_t> bytes = SubBlockFile(static_cast<int>(state.range(1)), state.range(2));
  {
    TMemoryStream file(bytes);
    file.SaveToFile(path);
  }
  const std::string result = folder.Path("peak.txt");
  long long growth = -1;
  for (auto _ : state) {
    RunCommand(state, {"/proc/self/exe", "--peak-of-load", path, state.range(0) == 1 ? "1" : "0", result});
    if (std::FILE* in = std::fopen(result.c_str(), "r")) {
      if (std::fscanf(in, "%lld", &growth) != 1) growth = -1;
      std::fclose(in);
    }
  }
  if (growth < 0) state.SkipWithError("the child could not load the file");
  constexpr double kMB = 1024.0 * 1024.0;
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / kMB;
  state.counters["peak_MB"] = static_cast<double>(growth) / kMB;
  state.counters["ratio"] = static_cast<double>(growth) / static_cast<double>(bytes.size());
  state.SetLabel(std::string(state.range(0) == 0 ? "ours, " : "giflib, ") +
                 (state.range(1) == 0 ? "comment" : "application extension"));
}

#ifdef PICCONV_HAVE_GIFLIB
constexpr int64_t kLastReader = 1;
#else
constexpr int64_t kLastReader = 0;
#endif

BENCHMARK(BM_PeakMemory)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kLastReader, 1), {0, 1}, {1, 4, 16}})
    ->ArgNames({"reader", "kind", "MB"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--peak-of-load") == 0) {
    return ReportPeakOfLoad(argv[2], std::strcmp(argv[3], "1") == 0, argv[4]);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
