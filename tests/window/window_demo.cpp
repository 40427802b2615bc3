// Opens Form1 as picconv does without arguments, for looking at the window
// (and taking its picture) where the whole program does not link.
#include "window/window_main.h"

int main(int argc, char** argv) { return RunWindow(argc, argv); }
