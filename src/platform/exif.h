#pragma once
// What a JPEG file's EXIF data says of it, read with libexif.

#include <cstddef>
#include <cstdint>

// The EXIF orientation of a JPEG file image: 1 (stored as shown) to 8, how
// the stored rows are to be turned and mirrored for showing. 1 when the
// file has no EXIF data, no orientation or a value outside 1 to 8.
int JpegOrientation(const uint8_t* data, size_t size);
