#pragma once
// The indexes of the six directions in Directions(), by name, for the tests
// that convert one way.

inline constexpr int kBmpToJpg = 0, kBmpToGif = 1, kJpgToBmp = 2, kJpgToGif = 3, kGifToBmp = 4, kGifToJpg = 5;
