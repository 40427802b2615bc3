#include "platform/jpeg_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/exceptions.h"
#include "platform/raw_buffer.h"

static_assert(kJpegMaxDimension == JPEG_MAX_DIMENSION);

namespace {

// libjpeg's error manager plus the way back into our frames. cinfo's
// client_data points here.
struct ErrorTrap {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  bool tooManyScans = false;
  int frameMarker = 0;              // of the start-of-frame marker read
  char text[JMSG_LENGTH_MAX] = {};  // libjpeg's message of the failure
  // libjpeg's warnings, formatted as they come: nothing may allocate inside
  // libjpeg's frames, so they wait here, the different ones among the first
  // few (a damaged stream repeats one warning for every marker it skips).
  static constexpr int kKeptWarnings = 8;
  char warnings[kKeptWarnings][JMSG_LENGTH_MAX] = {};
  int warningCount = 0;
};

ErrorTrap& TrapOf(j_common_ptr cinfo) { return *static_cast<ErrorTrap*>(cinfo->client_data); }

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  // The message is formatted now: its parameters live in the state that is
  // destroyed before we throw.
  (*cinfo->err->format_message)(cinfo, TrapOf(cinfo).text);
  std::longjmp(TrapOf(cinfo).jump, 1);
}

// Warnings (level -1) are kept for the caller; trace messages are dropped.
// The default would print both. The trace of a start-of-frame marker tells
// which one it was, which libjpeg keeps nowhere else.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (cinfo->err->msg_code == JTRC_SOF) TrapOf(cinfo).frameMarker = cinfo->err->msg_parm.i[0];
  if (level >= 0) return;
  ++cinfo->err->num_warnings;
  ErrorTrap& trap = TrapOf(cinfo);
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  for (int i = 0; i < trap.warningCount; ++i) {
    if (std::strcmp(trap.warnings[i], text) == 0) return;
  }
  if (trap.warningCount == ErrorTrap::kKeptWarnings) return;
  std::memcpy(trap.warnings[trap.warningCount++], text, sizeof text);
}
void OutputMessage(j_common_ptr) {}

// libjpeg calls this once per row group while it reads the scans.
void LimitScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) {
    TrapOf(cinfo).tooManyScans = true;
    std::longjmp(TrapOf(cinfo).jump, 1);
  }
}

void InitTrap(ErrorTrap& trap, jpeg_common_struct& common) {
  jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = ErrorExit;
  trap.mgr.emit_message = EmitMessage;
  trap.mgr.output_message = OutputMessage;
  common.err = &trap.mgr;
  common.client_data = &trap;
}

// Runs body with libjpeg's error exit aimed here; true when libjpeg bailed
// out. body holds nothing that needs destroying across libjpeg calls: the
// longjmp skips its frame.
template <typename Body>
bool Bailed(ErrorTrap& trap, Body body) {
  if (setjmp(trap.jump) != 0) return true;
  body();
  return false;
}

[[noreturn]] void ThrowFailure(const ErrorTrap& trap) {
  if (trap.tooManyScans) throw EInvalidGraphic("JPEG image has too many scans");
  throw EJPEG(trap.mgr.msg_code, trap.text);
}

class Decompressor {
 public:
  Decompressor() {
    std::memset(&cinfo_, 0, sizeof cinfo_);
    InitTrap(trap_, *reinterpret_cast<jpeg_common_struct*>(&cinfo_));
    progress_.progress_monitor = LimitScans;
  }
  ~Decompressor() {
    if (cinfo_.mem) jpeg_destroy_decompress(&cinfo_);
  }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // Apart from the constructor, so that a failure finds the destructor armed.
  // With keepAppHeads, the first bytes of the JFIF, Exif and Adobe
  // segments stay in cinfo's marker list (enough of them for libjpeg's own
  // look at JFIF and Adobe data).
  void ReadHeader(const uint8_t* data, size_t size, bool keepAppHeads = false) {
    Run([&] {
      // jpeg_create_* keeps err and client_data.
      jpeg_create_decompress(&cinfo_);
      cinfo_.progress = &progress_;
      cinfo_.mem->max_memory_to_use = kJpegMaxMemory;
      if (keepAppHeads) {
        for (int app : {0, 1, 14}) jpeg_save_markers(&cinfo_, JPEG_APP0 + app, kAppHeadBytes);
      }
      jpeg_mem_src(&cinfo_, data, size);
      jpeg_read_header(&cinfo_, TRUE);
    });
  }

  static constexpr unsigned kAppHeadBytes = 16;
  int FrameMarker() const { return trap_.frameMarker; }

  template <typename Body>
  void Run(Body body) {
    if (Bailed(trap_, body)) ThrowFailure(trap_);
  }

  jpeg_decompress_struct& cinfo() { return cinfo_; }

  std::vector<std::string> Warnings() const {
    std::vector<std::string> texts;
    for (int i = 0; i < trap_.warningCount; ++i) texts.emplace_back(trap_.warnings[i]);
    return texts;
  }

 private:
  jpeg_decompress_struct cinfo_;
  ErrorTrap trap_;
  jpeg_progress_mgr progress_{};
};

// libjpeg's output, handed to a sink a buffer at a time. The sink is our
// code and may throw: its failure is kept, and libjpeg is left its own way
// (outside the catch), to be raised again once we are out of libjpeg.
struct SinkDestination : jpeg_destination_mgr {
  static constexpr size_t kBufferSize = 64 * 1024;
  RawBuffer buffer{kBufferSize};
  const JpegByteSink* sink = nullptr;
  std::exception_ptr failure;
};

SinkDestination& DestinationOf(j_compress_ptr cinfo) { return *static_cast<SinkDestination*>(cinfo->dest); }

void InitDestination(j_compress_ptr cinfo) {
  SinkDestination& dest = DestinationOf(cinfo);
  dest.next_output_byte = dest.buffer.data();
  dest.free_in_buffer = dest.buffer.size();
}

void Drain(j_compress_ptr cinfo, size_t count) {
  SinkDestination& dest = DestinationOf(cinfo);
  try {
    if (count > 0) (*dest.sink)(dest.buffer.data(), count);
  } catch (...) {
    dest.failure = std::current_exception();
  }
  // No exception may pass through libjpeg: fail its way, outside the catch.
  if (dest.failure) ERREXIT(cinfo, JERR_FILE_WRITE);
  InitDestination(cinfo);
}

// Called when the whole buffer is full.
boolean EmptyDestination(j_compress_ptr cinfo) {
  Drain(cinfo, DestinationOf(cinfo).buffer.size());
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  SinkDestination& dest = DestinationOf(cinfo);
  Drain(cinfo, dest.buffer.size() - dest.free_in_buffer);
}

class Compressor {
 public:
  explicit Compressor(const JpegByteSink& sink) {
    std::memset(&cinfo_, 0, sizeof cinfo_);
    InitTrap(trap_, *reinterpret_cast<jpeg_common_struct*>(&cinfo_));
    destination_.init_destination = InitDestination;
    destination_.empty_output_buffer = EmptyDestination;
    destination_.term_destination = TermDestination;
    destination_.sink = &sink;
  }
  ~Compressor() {
    if (cinfo_.mem) jpeg_destroy_compress(&cinfo_);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Apart from the constructor, so that a failure finds the destructor armed.
  void Open() {
    Run([&] {
      jpeg_create_compress(&cinfo_);
      cinfo_.dest = &destination_;
    });
  }

  // A failure of the sink passes on as it is; libjpeg's own as EJPEG.
  template <typename Body>
  void Run(Body body) {
    if (!Bailed(trap_, body)) return;
    if (destination_.failure) std::rethrow_exception(destination_.failure);
    ThrowFailure(trap_);
  }

  jpeg_compress_struct& cinfo() { return cinfo_; }

 private:
  jpeg_compress_struct cinfo_;
  ErrorTrap trap_;
  SinkDestination destination_{};
};

// Stored CMYK is inverted (0 = full ink) when an Adobe marker is present, as
// Photoshop writes it; libjpeg hands YCCK over as that same inverted CMYK.
void CmykToBgr(const uint8_t* cmyk, uint8_t* bgr, int width, bool inverted) {
  for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    bgr[0] = static_cast<uint8_t>((y * k + 127) / 255);
    bgr[1] = static_cast<uint8_t>((m * k + 127) / 255);
    bgr[2] = static_cast<uint8_t>((c * k + 127) / 255);
  }
}

}  // namespace

JpegHeader ReadJpegHeader(const uint8_t* data, size_t size) {
  Decompressor decoder;
  decoder.ReadHeader(data, size, true);
  const jpeg_decompress_struct& cinfo = decoder.cinfo();
  JpegHeader header;
  header.width = static_cast<int>(cinfo.image_width);
  header.height = static_cast<int>(cinfo.image_height);
  header.components = cinfo.num_components;
  header.grayscale = cinfo.num_components == 1;
  header.progressive = cinfo.progressive_mode;
  header.arithmetic = cinfo.arith_code;
  header.frameMarker = decoder.FrameMarker();
  for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker && header.firstApp.empty(); marker = marker->next) {
    const auto starts = [&](const char* tag, size_t length) {
      return marker->data_length >= length && std::memcmp(marker->data, tag, length) == 0;
    };
    if (marker->marker == JPEG_APP0 && starts("JFIF", 5)) header.firstApp = "JFIF";
    if (marker->marker == JPEG_APP0 + 1 && starts("Exif", 5)) header.firstApp = "Exif";
    if (marker->marker == JPEG_APP0 + 14 && starts("Adobe", 5)) header.firstApp = "Adobe";
  }
  return header;
}

JpegPixels DecodeJpeg(const uint8_t* data, size_t size, bool quantizeColor, int scaleDenominator) {
  Decompressor decoder;
  decoder.ReadHeader(data, size);
  jpeg_decompress_struct& cinfo = decoder.cinfo();

  bool quantize = false;
  bool cmyk = false;
  decoder.Run([&] {
    switch (cinfo.jpeg_color_space) {
      case JCS_GRAYSCALE: quantize = true; break;
      case JCS_CMYK:
      case JCS_YCCK:
        cinfo.out_color_space = JCS_CMYK;
        cmyk = true;
        break;
      default:
        // The quantizer's color map comes out in red, green, blue order;
        // unquantized rows come straight out in bitmap order (the same
        // values as JCS_RGB). Unknown color spaces make libjpeg fail here.
        quantize = quantizeColor;
        cinfo.out_color_space = quantize ? JCS_RGB : JCS_EXT_BGR;
        break;
    }
    if (quantize) {
      cinfo.quantize_colors = TRUE;
      cinfo.desired_number_of_colors = kJpegQuantizedColors;
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned>(scaleDenominator);
    jpeg_calc_output_dimensions(&cinfo);
  });

  JpegPixels pixels;
  pixels.width = static_cast<int>(cinfo.output_width);
  pixels.height = static_cast<int>(cinfo.output_height);
  pixels.format = quantize ? pf8bit : pf24bit;
  pixels.rowBytes = BytesPerScanline(pixels.width, quantize ? 8 : 24);
  CheckBitmapLimits(pixels.width, pixels.height, quantize ? 8 : 24);
  // Multi-scan pictures are read whole here, into buffers that libjpeg
  // sizes against its memory budget; our rows come after that.
  decoder.Run([&] { jpeg_start_decompress(&cinfo); });
  pixels.rows = PictureBytes(size_t{pixels.rowBytes} * static_cast<size_t>(pixels.height));
  std::vector<uint8_t> cmykRow(cmyk ? size_t{4} * static_cast<size_t>(pixels.width) : 0);
  const bool inverted = cinfo.saw_Adobe_marker;
  if (quantize) pixels.colorTable.resize(static_cast<size_t>(cinfo.actual_number_of_colors));

  decoder.Run([&] {
    uint8_t* base = pixels.rows.data();
    while (cinfo.output_scanline < cinfo.output_height) {
      uint8_t* row = base + size_t{pixels.rowBytes} * cinfo.output_scanline;
      if (cmyk) {
        JSAMPROW target = cmykRow.data();
        jpeg_read_scanlines(&cinfo, &target, 1);
        CmykToBgr(cmykRow.data(), row, pixels.width, inverted);
        continue;
      }
      constexpr int kBatch = 16;
      JSAMPROW targets[kBatch];
      JDIMENSION left = cinfo.output_height - cinfo.output_scanline;
      int count = left < kBatch ? static_cast<int>(left) : kBatch;
      for (int i = 0; i < count; ++i) targets[i] = row + size_t{pixels.rowBytes} * static_cast<size_t>(i);
      jpeg_read_scanlines(&cinfo, targets, static_cast<JDIMENSION>(count));
    }
    // The color map lives in libjpeg's image pool, which finishing frees.
    // One component: colormap[0] holds the gray levels; three: red, green, blue.
    for (size_t i = 0; i < pixels.colorTable.size(); ++i) {
      RGBQUAD& entry = pixels.colorTable[i];
      if (cinfo.out_color_components == 1) {
        entry = {cinfo.colormap[0][i], cinfo.colormap[0][i], cinfo.colormap[0][i], 0};
      } else {
        entry = {cinfo.colormap[2][i], cinfo.colormap[1][i], cinfo.colormap[0][i], 0};
      }
    }
    jpeg_finish_decompress(&cinfo);
  });
  pixels.warnings = decoder.Warnings();
  return pixels;
}

void CompressJpeg(int width, int height, JpegRowLayout layout, int quality, const JpegRowFeed& feed,
                  const JpegByteSink& sink) {
  Compressor encoder(sink);
  encoder.Open();
  jpeg_compress_struct& cinfo = encoder.cinfo();

  // libjpeg's error exit leaves the bodies below by longjmp, so they hold
  // nothing with a destructor: the strip's addresses live out here, and the
  // feed runs between libjpeg's calls.
  encoder.Run([&] {
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    // RGB taken from the rows' blue, green, red bytes: libjpeg reads them in
    // that order itself, with the same arithmetic as for RGB rows, and skips
    // a spare fourth byte the same way.
    cinfo.input_components = layout == JpegRowLayout::kBgrx ? 4 : 3;
    cinfo.in_color_space = layout == JpegRowLayout::kBgrx ? JCS_EXT_BGRX : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
  });
  JSAMPROW strip[kJpegStripRows];
  while (cinfo.next_scanline < cinfo.image_height) {
    const int first = static_cast<int>(cinfo.next_scanline);
    const int count = std::min(height - first, kJpegStripRows);
    feed(first, count, strip);
    JDIMENSION done = 0;
    encoder.Run([&] {
      while (done < static_cast<JDIMENSION>(count)) {
        done += jpeg_write_scanlines(&cinfo, strip + done, static_cast<JDIMENSION>(count) - done);
      }
    });
  }
  encoder.Run([&] { jpeg_finish_compress(&cinfo); });
}

struct JpegStripDecoder::State {
  Decompressor decoder;
};

JpegStripDecoder::JpegStripDecoder() = default;
JpegStripDecoder::~JpegStripDecoder() = default;

void JpegStripDecoder::Open(const uint8_t* data, size_t size) {
  state_ = std::make_unique<State>();
  Decompressor& decoder = state_->decoder;
  decoder.ReadHeader(data, size);
  jpeg_decompress_struct& cinfo = decoder.cinfo();
  decoder.Run([&] {
    switch (cinfo.jpeg_color_space) {
      case JCS_GRAYSCALE:
      case JCS_CMYK:
      case JCS_YCCK: streams_ = false; break;
      default:
        // As DecodeJpeg: unknown color spaces make libjpeg fail here.
        streams_ = true;
        cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_calc_output_dimensions(&cinfo);
        break;
    }
  });
  if (!streams_) return;
  width_ = static_cast<int>(cinfo.output_width);
  height_ = static_cast<int>(cinfo.output_height);
  CheckBitmapLimits(width_, height_, 24);
  decoder.Run([&] { jpeg_start_decompress(&cinfo); });
}

std::vector<std::string> JpegStripDecoder::Warnings() const {
  return state_ ? state_->decoder.Warnings() : std::vector<std::string>{};
}

void JpegStripDecoder::ReadRows(uint8_t** rows, int count) {
  jpeg_decompress_struct& cinfo = state_->decoder.cinfo();
  state_->decoder.Run([&] {
    int done = 0;
    while (done < count && cinfo.output_scanline < cinfo.output_height) {
      done += static_cast<int>(jpeg_read_scanlines(&cinfo, rows + done, static_cast<JDIMENSION>(count - done)));
    }
    if (cinfo.output_scanline >= cinfo.output_height) jpeg_finish_decompress(&cinfo);
  });
}

std::vector<uint8_t> CompressJpeg(int width, int height, JpegRowLayout layout, int quality, const JpegRowFeed& feed) {
  std::vector<uint8_t> bytes;
  // Photo-like pictures come to about a bit per pixel at quality 90.
  bytes.reserve(
      std::max<size_t>(static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)) / 8, 4096));
  CompressJpeg(width, height, layout, quality, feed,
               [&](const uint8_t* data, size_t count) { bytes.insert(bytes.end(), data, data + count); });
  return bytes;
}
