// Real files written by other tools: every one loads (or fails as its
// damage says), decodes to the indexes giflib sees, and a copy keeps its
// frames, tables, pixels and extensions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gif/gif_image.h"
#include "platform/stream.h"
#include "support/test_paths.h"

#include "support/giflib_memory.h"

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using testing_support::CorpusPath;
using testing_support::ReadFileBytes;
using testing_support::TestDataPath;

// Directory iteration has no specified order, so the result is sorted to keep runs repeatable. The
// suffix test is case-sensitive, and a missing folder throws.
std::vector<std::filesystem::path> GifFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".gif") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::filesystem::path> AllFiles() {
  std::vector<std::filesystem::path> files = GifFiles(CorpusPath("gif"));
  const std::vector<std::filesystem::path> ours = GifFiles(TestDataPath("gif"));
  files.insert(files.end(), ours.begin(), ours.end());
  return files;
}

// Keeps just the last folder and the file name, so "gif/wuffs/artificial-gif/no-frames.gif"
// becomes "artificial-gif/no-frames.gif". The keys of the failure tables below must have this
// form.
std::string Name(const std::filesystem::path& path) {
  return path.parent_path().filename().string() + "/" + path.filename().string();
}

// Files whose damage makes the load fail, with the message.
const std::map<std::string, std::string>& LoadFailures() {
  // Built once on the first call. Callers compare find() from one call with end() from another,
  // which is valid only because both refer to the same map.
  static const std::map<std::string, std::string> failures = {
      {"pygif/image-zero-size.gif", "Premature end of data"},  // local table cut off
      {"pygif/unknown-extension.gif", "Unknown extension type"},
  };
  return failures;
}

// Files that load but cannot be written back, with the message.
const std::map<std::string, std::string>& SaveFailures() {
  // These files still go through the load; the tests leave out just the round trip.
  static const std::map<std::string, std::string> failures = {
      {"pygif/invalid-code.gif", "Color not in color table"},
      {"pygif/invalid-colors.gif", "Color not in color table"},
      {"pygif/max-size.gif", "Unsupported GIF version"},
      {"pygif/no-data.gif", "Unsupported GIF version"},
      {"pygif/zero-size.gif", "Unsupported GIF version"},
      {"artificial-gif/no-frames.gif", "Unsupported GIF version"},
  };
  return failures;
}

// Loads in the constructor, so a damaged file makes the construction itself throw, which the
// failure checks rely on.
struct Loaded {
  TGIFImage document;
  std::vector<std::string> warnings;
  explicit Loaded(const std::vector<uint8_t>& bytes) {
    // Set before loading so that warnings raised while reading are caught. It captures this, so
    // the object must not be moved or copied.
    document.WarningHandler = [this](TObject&, int, const std::string& message) { warnings.push_back(message); };
    TMemoryStream stream(bytes);
    document.LoadFromStream(stream);
  }
};

std::vector<uint8_t> Saved(TGIFImage& document) {
  TMemoryStream stream;
  document.SaveToStream(stream);
  return stream.Bytes();
}

// Serialised bytes give one comparison that works for any kind of extension. The cast lets an item
// of a const document reach SaveToStream.
std::vector<uint8_t> ExtensionBytes(const TGIFExtension& extension) {
  TMemoryStream stream;
  const_cast<TGIFExtension&>(extension).SaveToStream(stream);
  return stream.Bytes();
}

void ExpectSameContent(const TGIFImage& expected, const TGIFImage& actual) {
  EXPECT_EQ(actual.Width(), expected.Width());
  EXPECT_EQ(actual.Height(), expected.Height());
  EXPECT_EQ(actual.Header().BackgroundIndex, expected.Header().BackgroundIndex);
  EXPECT_EQ(actual.Header().PixelAspect, expected.Header().PixelAspect);
  // Flattens a table to three bytes per entry, so 4 colours give 12 bytes and a different entry
  // count also shows as a mismatch.
  const auto table = [](const TGIFColorMap& t) {
    return std::vector<uint8_t>(t.Entries(), t.Entries() + t.EntryCount() * 3);
  };
  EXPECT_EQ(table(actual.Header().GlobalTable()), table(expected.Header().GlobalTable()));
  // The loop indexes both lists by the expected count, so a mismatch has to stop here. An ASSERT
  // leaves only this helper, and the calling test carries on.
  ASSERT_EQ(actual.Frames().ItemCount(), expected.Frames().ItemCount());
  for (int i = 0; i < expected.Frames().ItemCount(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const TGIFSubImage& e = expected.Frames().ItemAt(i);
    const TGIFSubImage& a = actual.Frames().ItemAt(i);
    ASSERT_EQ(a.IsEmpty(), e.IsEmpty());
    // Empty frames have no image to compare, but their tables and extensions are still checked
    // below.
    if (!e.IsEmpty()) {
      EXPECT_EQ(a.BoundsRect(), e.BoundsRect());
      EXPECT_TRUE(std::equal(a.Pixels(), a.Pixels() + a.PixelsSize(), e.Pixels(), e.Pixels() + e.PixelsSize()));
    }
    EXPECT_EQ(table(a.LocalColors()), table(e.LocalColors()));
    ASSERT_EQ(a.ExtensionList().ItemCount(), e.ExtensionList().ItemCount());
    for (int k = 0; k < e.ExtensionList().ItemCount(); ++k) {
      EXPECT_EQ(ExtensionBytes(a.ExtensionList().ItemAt(k)), ExtensionBytes(e.ExtensionList().ItemAt(k)));
    }
  }
}

TEST(TGIFImageCorpus, EveryFileLoadsOrFailsAsItsDamageSays) {
  const std::vector<std::filesystem::path> files = AllFiles();
  // Guards against passing on an empty or incomplete corpus, where the loop would have little to
  // check.
  ASSERT_GT(files.size(), 80u);
  for (const auto& path : files) {
    const std::string name = Name(path);
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    const auto failure = LoadFailures().find(name);
    if (failure != LoadFailures().end()) {
      // The exact message is required, so a file that starts failing for another reason is
      // noticed.
      EXPECT_THAT([&] { Loaded loaded(bytes); }, ThrowsMessage<GIFException>(StrEq(failure->second)));
      continue;
    }
    Loaded loaded(bytes);
    const auto saveFailure = SaveFailures().find(name);
    if (saveFailure != SaveFailures().end()) {
      EXPECT_THAT([&] { Saved(loaded.document); }, ThrowsMessage<GIFException>(StrEq(saveFailure->second)));
      continue;
    }
    const std::vector<uint8_t> copy = Saved(loaded.document);
    // The copy is judged by reloading it, not by comparing it with the original bytes, as the same
    // pixels can be encoded in different ways.
    Loaded again(copy);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(again.warnings.empty()) << again.warnings.front();
    ExpectSameContent(loaded.document, again.document);
    // Saving the reloaded copy must give identical bytes, so nothing drifts from one save to the
    // next.
    EXPECT_EQ(Saved(again.document), copy);
  }
}

TEST(TGIFImageCorpus, DamagedFilesWarnAndKeepWhatWasRead) {
  // An empty list means that the file has to load without any warning, even though its pixel data
  // is too long or too short.
  const struct {
    const char* file;
    std::vector<std::string> warnings;
  } cases[] = {
      {"gif/pygif/no-eoi.gif", {"Decoder bit buffer under-run"}},
      {"gif/wuffs/hippopotamus.interlaced.truncated.gif", {"Premature end of data"}},
      {"gif/wuffs/artificial-gif/zero-width-frame.gif", {"Image exceeds Logical Screen size"}},
      {"gif/pygif/extra-pixels.gif", {}},
      {"gif/wuffs/artificial-gif/pixel-data-not-enough.gif", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Loaded loaded(ReadFileBytes(CorpusPath(c.file)));
    // Compares the whole list, so an additional or repeated warning fails too.
    EXPECT_EQ(loaded.warnings, c.warnings);
    EXPECT_EQ(loaded.document.Frames().ItemCount(), 1);
  }
  // 44 bytes declaring a 65535 x 1321 frame far outside a 32 x 32 screen.
  Loaded bomb(ReadFileBytes(CorpusPath("gif/pillow/decompression_bomb.gif")));
  ASSERT_EQ(bomb.document.Frames().ItemCount(), 1);
  EXPECT_EQ(bomb.document.Width(), 32);
  // The frame keeps its declared size of 86,571,735 pixels and is not clipped to the screen; the
  // screen in turn is not enlarged to fit it.
  EXPECT_EQ(bomb.document.Frames().ItemAt(0).PixelsSize(), 65535 * 1321);
}

TEST(TGIFImageCorpus, ExtensionsAreKeptInFileOrder) {
  // ICC profile, XMP data, then the loop count.
  Loaded loaded(ReadFileBytes(CorpusPath("gif/wuffs/artificial-gif/metadata-full.gif")));
  std::vector<std::string> kinds;
  for (const auto& extension : loaded.document.Frames().ItemAt(0).ExtensionList())
    kinds.push_back(extension->ClassName());
  EXPECT_THAT(kinds, ::testing::ElementsAre("TGIFUnknownAppExtension", "TGIFUnknownAppExtension", "TGIFAppExtNSLoop"));

  Loaded comments(ReadFileBytes(CorpusPath("gif/pillow/comment_after_last_frame.gif")));
  const TGIFImageList& frames = comments.document.Frames();
  ASSERT_EQ(frames.ItemCount(), 3);
  // A comment with no image after it needs a frame to live in, so the list ends with an empty one.
  // Code that walks the frames has to check IsEmpty before using pixels.
  EXPECT_TRUE(frames.ItemAt(2).IsEmpty());
  EXPECT_STREQ(frames.ItemAt(2).ExtensionList().ItemAt(0).ClassName(), "TGIFCommentExtension");
}

// What giflib makes of the bytes: per image its rectangle, its indexes and
// the functions of the extensions in front of it. Empty when it refuses.
struct GiflibView {
  // Stays false both when the data cannot be opened and when reading it fails partway.
  bool ok = false;
  struct Image {
    TRect rect;
    std::vector<uint8_t> pixels;
    std::vector<int> extensions;
  };
  std::vector<Image> images;
};

// Copies what the tests need out of giflib's structures, because closing the file frees them.
GiflibView ReadWithGiflib(const std::vector<uint8_t>& bytes) {
  GiflibView view;
  // Holds a pointer to the caller's bytes and must outlive the open file.
  testing_support::GiflibMemoryReader reader{&bytes};
  int error = 0;
  GifFileType* file = testing_support::OpenGifInMemory(reader, &error);
  if (!file) return view;
  if (DGifSlurp(file) == GIF_OK) {
    view.ok = true;
    for (int i = 0; i < file->ImageCount; ++i) {
      const SavedImage& image = file->SavedImages[i];
      const GifImageDesc& d = image.ImageDesc;
      GiflibView::Image out;
      // Right and bottom are exclusive: left 2 with width 3 gives right 5.
      out.rect = {d.Left, d.Top, d.Left + d.Width, d.Top + d.Height};
      // Widening before the multiplication keeps a large frame from overflowing int; 65535 x 65535
      // would not fit.
      out.pixels.assign(image.RasterBits, image.RasterBits + static_cast<size_t>(d.Width) * d.Height);
      for (int k = 0; k < image.ExtensionBlockCount; ++k) {
        // giflib stores each further sub-block of an extension as a block of its own with this
        // code. Skipping those leaves one entry per extension, so a comment of two sub-blocks
        // counts once.
        if (image.ExtensionBlocks[k].Function != CONTINUE_EXT_FUNC_CODE) {
          out.extensions.push_back(image.ExtensionBlocks[k].Function);
        }
      }
      view.images.push_back(std::move(out));
    }
  }
  // Also reached when DGifSlurp fails, so a file that was opened is closed on both paths.
  DGifCloseFile(file, &error);
  return view;
}

// Our frames that hold an image, as giflib would list them.
std::vector<GiflibView::Image> OurImages(const TGIFImage& document) {
  std::vector<GiflibView::Image> images;
  // Collects labels until an image turns up. Extensions of an empty frame thus pass to the next
  // image, and those after the last image are dropped, as the giflib view lists extensions per
  // image.
  std::vector<int> pending;
  for (const auto& frame : document.Frames()) {
    for (const auto& extension : frame->ExtensionList()) pending.push_back(extension->ExtensionLabel());
    if (frame->IsEmpty()) continue;
    images.push_back({frame->BoundsRect(), {frame->Pixels(), frame->Pixels() + frame->PixelsSize()}, pending});
    pending.clear();
  }
  return images;
}

TEST(TGIFImageCorpus, DecodesToTheIndexesGiflibSees) {
  int compared = 0;
  for (const auto& path : AllFiles()) {
    const std::string name = Name(path);
    SCOPED_TRACE(name);
    // Files that we or giflib refuse offer nothing to compare and are skipped; the count at the
    // end limits how many that may be.
    if (LoadFailures().count(name)) continue;
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    const GiflibView theirs = ReadWithGiflib(bytes);
    if (!theirs.ok) continue;
    Loaded loaded(bytes);
    const std::vector<GiflibView::Image> ours = OurImages(loaded.document);
    // Both lists are indexed together below, so a different count ends the test at once.
    ASSERT_EQ(ours.size(), theirs.images.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      SCOPED_TRACE("image " + std::to_string(i));
      EXPECT_EQ(ours[i].rect, theirs.images[i].rect);
      EXPECT_EQ(ours[i].pixels, theirs.images[i].pixels);
      EXPECT_EQ(ours[i].extensions, theirs.images[i].extensions);
    }
    // Counted before the save check, so files that cannot be written back still count as compared.
    ++compared;
    if (SaveFailures().count(name)) continue;
    // giflib reads the copy as it read the original.
    const GiflibView copy = ReadWithGiflib(Saved(loaded.document));
    ASSERT_TRUE(copy.ok);
    ASSERT_EQ(copy.images.size(), theirs.images.size());
    for (size_t i = 0; i < copy.images.size(); ++i) {
      // Measured against giflib's view of the original, which makes the writer answer to an
      // independent reader. Frame rectangles of a copy are compared in ExpectSameContent.
      EXPECT_EQ(copy.images[i].pixels, theirs.images[i].pixels);
      EXPECT_EQ(copy.images[i].extensions, theirs.images[i].extensions);
    }
  }
  // Keeps the test from passing when the skips above have left few files to compare.
  EXPECT_GT(compared, 70);
}

}  // namespace
