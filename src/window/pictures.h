#pragma once
// The picture of the invert button: two curved arrows chasing each other
// round a circle, 18 x 18 pixels, with a picture of its own for the
// disabled state (grey with a white relief, as disabled pictures look).

#include <QIcon>
#include <QPixmap>
#include <QStyle>
#include <initializer_list>

inline constexpr int kInvertPictureSize = 18;

QPixmap InvertPixmap(bool enabled);
// The application's icon (the desktop entry's picture).
QIcon ApplicationIcon();

// Both states in one icon (QIcon::Normal and QIcon::Disabled).
QIcon InvertIcon();

// The first of the style's standard pictures that the style has (Fusion,
// for one, has no Abort picture, and its Cancel picture serves instead).
QIcon StandardPicture(const QStyle& style, std::initializer_list<QStyle::StandardPixmap> choices);
