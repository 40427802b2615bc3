#pragma once
// The window's settings: the maker's web address and the font.

#include <QFont>
#include <QString>

// The address the window's link shows and opens: the environment variable
// PICCONV_WEB_ADDRESS when set and not empty, else the one built in.
QString WebAddress();

// "굴림" at 12 pixels where it is installed, else a Korean font that is, so
// that Hangul never shows as boxes.
QFont WindowFont();
