#pragma once
// Whether the window has a display to open on. Without one Qt gives up
// inside the application object, aborts and tells the user to reinstall;
// the window program says so in one line instead and ends with status 1.

#include <functional>
#include <memory>
#include <string>

// The line to print when the environment leaves Qt no display: neither
// DISPLAY nor WAYLAND_DISPLAY set, and QT_QPA_PLATFORM unset or naming
// only platforms that need one (xcb, wayland). Empty when Qt may try.
// environment: getenv's answer for a name (nullptr for unset).
std::string MissingDisplayLine(const std::function<const char*(const char*)>& environment);

// The line to print when Qt's platform plugin failed to start, naming
// Qt's own reason ("could not connect to display :9").
std::string NoWindowLine(const std::string& reason);

// While it lives, Qt's messages are held back; a fatal one (Qt gives up
// when no platform plugin starts, and would abort) ends the program with
// status 1 and NoWindowLine of Qt's first word about the platform. At its end the
// held messages go where Qt would have sent them.
class PlatformStartWatch {
 public:
  PlatformStartWatch();
  ~PlatformStartWatch();
  PlatformStartWatch(const PlatformStartWatch&) = delete;
  PlatformStartWatch& operator=(const PlatformStartWatch&) = delete;

  struct Held;  // the messages held back

 private:
  std::unique_ptr<Held> held_;
};
