// picconv-window: the window program. picconv starts it, with its own
// arguments, when it opens the window, so that only the window loads Qt.
#include "gif/gif_registration.h"
#include "window/window_main.h"

int main(int argc, char** argv) {
  // The GIF format is known to the picture registry before the window
  // exists, and leaves it at exit.
  RegisterGIFFormat();
  const int status = RunWindow(argc, argv);
  UnregisterGIFFormat();
  return status;
}
