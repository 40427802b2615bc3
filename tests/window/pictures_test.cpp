/*
 * Checks the drawn invert pictures pixel by pixel and the application icon by size and bytes.
 * Shape, symmetry and colour are tested by counts and thresholds, so small drawing changes can
 * pass. The built-in icon file must match the installed one exactly.
 */
#include "window/pictures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <cmath>

namespace {

// Opaque enough to count as drawn.
bool Drawn(QRgb pixel) { return qAlpha(pixel) >= 128; }

TEST(InvertPicture, TwoArrowsRoundAnEmptyMiddle) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    const QImage image = InvertPixmap(enabled).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(18, 18));
    int drawn = 0;
    int nearRing = 0;
    for (int y = 0; y < 18; ++y) {
      for (int x = 0; x < 18; ++x) {
        if (!Drawn(image.pixel(x, y))) continue;
        ++drawn;
        // Measured from the pixel's centre to the picture's, (9, 9): pixel (7, 7) lies 2.12 away
        // and falls in the hole, (0, 0) lies 12.02 away and falls outside.
        const double distance = std::hypot(x + 0.5 - 9.0, y + 0.5 - 9.0);
        if (distance > 2.5 && distance < 9.5) ++nearRing;
      }
    }
    // A blank picture would pass the ring check with 0 == 0.
    EXPECT_GT(drawn, 30);
    EXPECT_EQ(nearRing, drawn);  // nothing in the middle: a ring
    for (int y = 7; y <= 10; ++y) {
      for (int x = 7; x <= 10; ++x) EXPECT_FALSE(Drawn(image.pixel(x, y)));
    }
    // Turned by half a circle, the two arrows take each other's place (the
    // disabled picture's relief is offset and breaks that).
    if (enabled) {
      const QImage turned = image.transformed(QTransform().rotate(180));
      int differing = 0;
      for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 18; ++x) differing += Drawn(image.pixel(x, y)) != Drawn(turned.pixel(x, y));
      }
      // Each mismatch counts twice, at a pixel and at its opposite, so 8 allows four such pairs.
      EXPECT_LE(differing, 8);
    }
  }
}

TEST(InvertPicture, DisabledIsGreyAndWhite) {
  const QImage enabled = InvertPixmap(true).toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage disabled = InvertPixmap(false).toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_NE(enabled, disabled);
  bool anyColored = false;
  for (int y = 0; y < 18; ++y) {
    for (int x = 0; x < 18; ++x) {
      const QRgb on = enabled.pixel(x, y);
      // Grey has equal channels, so a blue lead of more than 60 means colour; one such pixel is
      // enough.
      if (Drawn(on) && qBlue(on) > qRed(on) + 60) anyColored = true;
      const QRgb off = disabled.pixel(x, y);
      if (Drawn(off)) {
        EXPECT_TRUE(qRed(off) == qGreen(off) && qGreen(off) == qBlue(off)) << x << "," << y;
      }
    }
  }
  EXPECT_TRUE(anyColored);
  const QIcon icon = InvertIcon();
  // QIcon derives a disabled picture when it has none, so both modes are compared with the drawn
  // ones.
  EXPECT_EQ(icon.pixmap(18, QIcon::Normal).toImage(), InvertPixmap(true).toImage());
  EXPECT_EQ(icon.pixmap(18, QIcon::Disabled).toImage(), InvertPixmap(false).toImage());
}

}  // namespace

TEST(ApplicationIcon, IsTheDesktopEntrysPicture) {
  const QIcon icon = ApplicationIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.pixmap(48, 48).size(), QSize(48, 48));
  // Built in from the very file that is installed.
  QFile builtIn(QStringLiteral(":/picconv-48.png"));
  QFile installed(QString::fromUtf8(PICCONV_DATA_DIR "/picconv-48.png"));
  // Two files that failed to open would both read as empty and compare equal.
  ASSERT_TRUE(builtIn.open(QIODevice::ReadOnly));
  ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
  EXPECT_EQ(builtIn.readAll(), installed.readAll());
}
