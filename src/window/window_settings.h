#pragma once
// The window's settings: the maker's web address and the font.

#include <QFont>
#include <QString>
#include <QTranslator>
#include <memory>

// The address the window's link shows and opens: the environment variable
// PICCONV_WEB_ADDRESS when set and not empty, else the one built in.
QString WebAddress();

// "굴림" at 12 pixels where it is installed, else a Korean font that is, so
// that Hangul never shows as boxes.
QFont WindowFont();

// The catalogue of the window's texts for the user's language: the English
// one when texts::UseEnglish() says so, else none (Korean is the source).
std::unique_ptr<QTranslator> WindowCatalogue();
// The English catalogue, whatever the user's language.
std::unique_ptr<QTranslator> EnglishCatalogue();
