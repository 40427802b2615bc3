// The window's tests need one QApplication for the whole program; listing
// the tests (as the build does) must work without any display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // CTest sets the platform; a run by hand gets the same.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The tests compare the Korean texts, whatever the user's language,
  // except in the run that checks the English ones.
  if (std::getenv("PICCONV_ENGLISH_TESTS") == nullptr) setenv("LANGUAGE", "ko", 1);
  std::unique_ptr<QTemporaryDir> runtimeDir;
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
    runtimeDir = std::make_unique<QTemporaryDir>();
    setenv("XDG_RUNTIME_DIR", runtimeDir->path().toLocal8Bit().constData(), 1);
  }
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
