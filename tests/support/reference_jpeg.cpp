/*
 * Compresses RGB pixels to a JPEG in memory through libjpeg's usual sequence: set up, describe the
 * input, start, feed rows, finish, copy out.
 */
#include "support/reference_jpeg.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace testing_support {

std::vector<uint8_t> ReferenceJpeg(const std::vector<uint8_t>& rgb, int width, int height, int quality) {
  std::vector<uint8_t> rows = rgb;  // libjpeg takes rows it may write to
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  // Starting from null makes libjpeg allocate the output itself, which leaves freeing it to this
  // function.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Defaults depend on the input color space, so they come after it and before the quality, which
  // they would overwrite.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = rows.data() + size_t{3} * static_cast<size_t>(width) * cinfo.next_scanline;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Buffer and size are final only after this call.
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return bytes;
}

}  // namespace testing_support
