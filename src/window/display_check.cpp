#include "window/display_check.h"

#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

constexpr char kHowWithout[] = "; convert without it: picconv convert -d bmp2jpg FILE... (see picconv --help)";

bool Set(const char* value) { return value != nullptr && *value != '\0'; }

// Platforms that draw on a display server; the others (offscreen, vnc,
// linuxfb, eglfs, ...) need none.
bool NeedsDisplayServer(std::string_view platform) {
  platform = platform.substr(0, platform.find(':'));  // "xcb:option=..."
  return platform == "xcb" || platform.starts_with("wayland");
}

}  // namespace

std::string MissingDisplayLine(const std::function<const char*(const char*)>& environment) {
  if (Set(environment("DISPLAY")) || Set(environment("WAYLAND_DISPLAY"))) return {};
  const char* platforms = environment("QT_QPA_PLATFORM");
  if (Set(platforms)) {
    // A list such as "wayland;xcb" tries each in turn.
    std::string_view list(platforms);
    for (size_t start = 0; start <= list.size();) {
      const size_t end = std::min(list.find(';', start), list.size());
      const std::string_view platform = list.substr(start, end - start);
      if (!platform.empty() && !NeedsDisplayServer(platform)) return {};
      start = end + 1;
    }
  }
  return std::string("picconv: no display is available for the window (DISPLAY and WAYLAND_DISPLAY are not set)") +
         kHowWithout;
}

std::string NoWindowLine(const std::string& reason) {
  return "picconv: the window cannot open (" + reason + ")" + kHowWithout;
}

struct PlatformStartWatch::Held {
  struct Message {
    QtMsgType type;
    std::string category;
    QString text;
  };
  QtMessageHandler previous = nullptr;
  std::vector<Message> messages;
};

namespace {

// Qt's message handler is a plain function: the watch that is running is
// the one thing it can reach.
PlatformStartWatch::Held* watching = nullptr;

}  // namespace

PlatformStartWatch::PlatformStartWatch() : held_(std::make_unique<Held>()) {
  watching = held_.get();
  held_->previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
      watching->messages.push_back({type, context.category != nullptr ? context.category : "", text});
      return;
    }
    // Qt's own fatal text is its advice to reinstall; its first warning
    // about the platform says what went wrong.
    QString reason = text.section(u'\n', 0, 0);
    for (const Held::Message& held : watching->messages) {
      if (held.category.starts_with("qt.qpa")) {
        reason = held.text;
        break;
      }
    }
    const std::string line = NoWindowLine(reason.toStdString()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // Qt is half made: nothing of it may run at exit.
    _exit(1);
  });
}

PlatformStartWatch::~PlatformStartWatch() {
  qInstallMessageHandler(held_->previous);
  watching = nullptr;
  for (const Held::Message& message : held_->messages) {
    const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
    if (held_->previous != nullptr) {
      held_->previous(message.type, context, message.text);
    } else {
      qt_message_output(message.type, context, message.text);
    }
  }
}
