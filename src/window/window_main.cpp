/*
 * Starts the window program and runs its message loop. A missing display ends it with 1 before the
 * application object is made. That object must come before the font, icon and translator, which
 * need it. The form is shown before the paths are opened.
 */
#include "window/window_main.h"

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/error_report.h"
#include "window/display_check.h"
#include "window/form1.h"
#include "window/pictures.h"
#include "window/window_settings.h"

int RunWindow(int argc, char** argv) {
  // Every argument is a file or folder to open: none is taken for Qt's own
  // options (a file may be named "-style").
  const std::vector<std::string> paths(argv + std::min(argc, 1), argv + argc);
  // QApplication keeps a reference to this count, so it must outlive the application object; at
  // most 1, it shows Qt the program's name alone.
  int qtArgc = std::min(argc, 1);
  const std::string noDisplay = MissingDisplayLine([](const char* name) { return std::getenv(name); });
  if (!noDisplay.empty()) {
    std::cerr << noDisplay << "\n";
    return 1;
  }
  std::optional<PlatformStartWatch> platformStart(std::in_place);
  QApplication application(qtArgc, argv);
  platformStart.reset();
  const QString title = QString::fromStdString(ApplicationTitle(argc > 0 ? argv[0] : "picconv"));
  QApplication::setApplicationName(title);
  QApplication::setFont(WindowFont());
  QApplication::setWindowIcon(ApplicationIcon());
  const std::unique_ptr<QTranslator> catalogue = WindowCatalogue();
  if (catalogue) QApplication::installTranslator(catalogue.get());
  TForm1 form(title);
  form.show();
  form.OpenPaths(paths);
  return QApplication::exec();
}
