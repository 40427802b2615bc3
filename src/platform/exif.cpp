/*
 * Parses the bytes with libexif into a tree that a unique_ptr frees on every return, then accepts
 * the orientation tag of IFD 0 only once its shape and range are checked.
 */
#include "platform/exif.h"

#include <memory>

#include <libexif/exif-data.h>

namespace {

struct ExifDataRelease {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};

}  // namespace

int JpegOrientation(const uint8_t* data, size_t size) {
  if (!data || size == 0) return 1;
  std::unique_ptr<ExifData, ExifDataRelease> exif(exif_data_new());
  if (!exif) return 1;
  // Read what the file holds, without the repairs libexif would make to it.
  exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  // The length parameter is 32 bits wide: uncapped, 0x10000000A bytes would wrap to 10.
  exif_data_load_data(exif.get(), data, static_cast<unsigned int>(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size));
  ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  // exif_get_short reads two bytes unchecked, so the entry must hold them.
  if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || !entry->data || entry->size < 2) {
    return 1;
  }
  // Bytes 00 06 give 6 in Motorola order, but 1536 in Intel order.
  const int value = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
  return value >= 1 && value <= 8 ? value : 1;
}
