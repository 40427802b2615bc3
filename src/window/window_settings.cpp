/*
 * Chooses the window's web address, font and translation at run time, with a fallback for the
 * address and the font. The font lookup asks Qt's font database, so the application object must
 * exist first. A null catalogue leaves the Korean source texts in place.
 */
#include "window/window_settings.h"

#include <QFontDatabase>
#include <QStringList>
#include <cstdlib>

#include "app/texts.h"

#ifndef PICCONV_DEFAULT_WEB_ADDRESS
#define PICCONV_DEFAULT_WEB_ADDRESS "https://github.com/picconv/picconv"
#endif

QString WebAddress() {
  const char* fromEnvironment = std::getenv("PICCONV_WEB_ADDRESS");
  if (fromEnvironment != nullptr && *fromEnvironment != '\0') return QString::fromLocal8Bit(fromEnvironment);
  return QString::fromUtf8(PICCONV_DEFAULT_WEB_ADDRESS);
}

QFont WindowFont() {
  QStringList families = {QStringLiteral("굴림"), QStringLiteral("Gulim"), QStringLiteral("NanumGothic")};
  bool installed = false;
  for (const QString& family : families) installed = installed || QFontDatabase::hasFamily(family);
  // Qt tries the families in order. With one of the three names installed nothing is added;
  // otherwise the first family that covers Korean goes in last.
  if (!installed) {
    // Any font that writes Korean beats the boxes of one that does not.
    const QStringList korean = QFontDatabase::families(QFontDatabase::Korean);
    if (!korean.isEmpty()) families.append(korean.first());
  }
  QFont font;
  font.setFamilies(families);
  font.setPixelSize(12);
  return font;
}

std::unique_ptr<QTranslator> EnglishCatalogue() {
  auto catalogue = std::make_unique<QTranslator>();
  if (!catalogue->load(QStringLiteral(":/i18n/picconv_en.qm"))) return nullptr;
  return catalogue;
}

std::unique_ptr<QTranslator> WindowCatalogue() { return texts::UseEnglish() ? EnglishCatalogue() : nullptr; }
