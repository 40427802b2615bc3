/*
 * Starts the Qt application and runs its event loop, setting the title, font and icon before the
 * form is built; the loop's exit status is returned.
 */
#include "app/window/window_main.h"

#include <QApplication>

#include "app/error_report.h"
#include "app/window/form1.h"
#include "app/window/pictures.h"
#include "app/window/window_settings.h"

int RunWindow(int argc, char** argv) {
  QApplication application(argc, argv);
  const QString title = QString::fromStdString(ApplicationTitle(argc > 0 ? argv[0] : "picconv"));
  QApplication::setApplicationName(title);
  QApplication::setFont(WindowFont());
  QApplication::setWindowIcon(ApplicationIcon());
  TForm1 form(title);
  form.show();
  return QApplication::exec();
}
