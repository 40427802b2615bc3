#pragma once
// The GIF format's place in the platform: the picture registry entries made
// at program start, the clipboard format and the display's depth.

#include <cstdint>

// Registers "GIF" ("GIF Image", TGIFImage) as a file format and the "GIF
// Image" clipboard format. Called once by main before the window exists.
void RegisterGIFFormat();
// Removes TGIFImage from the picture registry again.
void UnregisterGIFFormat();

// The clipboard format number of "GIF Image".
uint16_t GIFClipboardFormat();

// The screen has at most 8 bits per pixel (times its planes). Measured once.
bool PaletteDisplay();
