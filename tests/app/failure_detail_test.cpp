// What a failed conversion says beyond its dialog text: the system's reason
// for a file that cannot be opened or created, libjpeg's own message for a
// JPEG error. The dialog texts stay as they are.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/directions.h"
#include "platform/exceptions.h"
#include "support/bmp_fixtures.h"
#include "support/test_paths.h"

using enum DirectionId;

namespace {

namespace fs = std::filesystem;
using testing_support::CurrentDirGuard;
using testing_support::MakeBmp24;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

TEST(FailureDetail, ConversionsSayWhyBesideTheirMessage) {
  TempDir dir;
  // The cases use relative names, so the expected messages can be compared whole, without the
  // temporary folder's path in them.
  CurrentDirGuard cwd(dir.path());
  // A valid picture, so the cases with a bad target fail on the target alone. Its first bytes, B
  // and M, are the 0x42 0x4d in the detail expected when it is read as a JPEG.
  WriteFileBytes(dir / "photo.bmp", MakeBmp24(2, 2, {0, 0, 0, 0}));
  // The start marker, then an APP0 segment that declares 16 bytes, its length field included, of
  // which only 6 are there. The signature passes, but the data ends before any picture.
  WriteFileBytes(dir / "cut.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F'});
  struct Case {
    const char* name;
    DirectionId direction;
    const char* source;
    const char* target;
    std::string message;
    std::string detail;
  };
  // Linux lets a folder be opened for reading and fails only the read, yet the case expects the
  // "Cannot open file" message.
  fs::create_directory(dir / "folder.bmp");
  const Case cases[] = {
      {"a missing source", kBmpToJpg, "missing.bmp", "missing.jpg", "Cannot open file missing.bmp",
       "No such file or directory"},
      {"a folder as source", kBmpToJpg, "folder.bmp", "folder.jpg", "Cannot open file folder.bmp", "Is a directory"},
      {"a target under a file", kBmpToJpg, "photo.bmp", "photo.bmp/photo.jpg", "Cannot create file photo.bmp/photo.jpg",
       "Not a directory"},
      {"a target in no folder", kBmpToJpg, "photo.bmp", "nowhere/photo.jpg", "Cannot create file nowhere/photo.jpg",
       "No such file or directory"},
      {"a BMP as a JPEG", kJpgToBmp, "photo.bmp", "photo.out", "JPEG error #53",
       "Not a JPEG file: starts with 0x42 0x4d"},
      {"a JPEG that ends early", kJpgToBmp, "cut.jpg", "cut.bmp", "JPEG error #51",
       "JPEG datastream contains no image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ConvertFile(c.direction, c.source, c.target);
      // The checks sit in the handler, so without this a conversion that succeeds would pass
      // unnoticed.
      ADD_FAILURE() << "converted";
    } catch (const Exception& failure) {
      // Equality, not a substring: the reason must stay out of the message.
      EXPECT_EQ(failure.what(), c.message);
      EXPECT_EQ(failure.Detail(), c.detail);
    }
  }
}

}  // namespace
