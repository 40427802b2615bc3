/*
 * Shows the commands' messages as modal Qt boxes, each call blocking until the user answers. The
 * one-button kinds share ShowWithOk and differ in icon and caption, while AskWarning builds its
 * own two-button box; both paths set caption, text and font through Prepare.
 */
#include "app/window/qt_dialogs.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/texts.h"
#include "app/window/window_settings.h"
#include "app/window/window_texts.h"

namespace {

// Plain text always: a file name may hold "<" and must not read as markup.
void Prepare(QMessageBox& box, const QString& caption, const std::string& text) {
  box.setWindowTitle(caption);
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(text));
  box.setFont(WindowFont());
}

void ShowWithOk(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const std::string& text) {
  QMessageBox box(owner);
  Prepare(box, caption, text);
  box.setIcon(icon);
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  // Replaces the label Qt supplies, which may be translated; the button keeps its standard role.
  ok->setText(QString::fromUtf8(texts::kOkButton));
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}

}  // namespace

void QtDialogs::ShowMessage(const std::string& text) { ShowWithOk(owner_, QMessageBox::NoIcon, title_, text); }

void QtDialogs::ShowError(const std::string& text) {
  ShowWithOk(owner_, QMessageBox::Critical, QString::fromUtf8(texts::kErrorCaption), text);
}

bool QtDialogs::AskWarning(const std::string& text) {
  QMessageBox box(owner_);
  Prepare(box, QString::fromUtf8(texts::kWarningCaption), text);
  box.setIcon(QMessageBox::Warning);
  QPushButton* yes = box.addButton(QMessageBox::Yes);
  yes->setText(QString::fromUtf8(texts::kYesButton));
  QPushButton* no = box.addButton(QMessageBox::No);
  no->setText(QString::fromUtf8(texts::kNoButton));
  box.setDefaultButton(yes);
  // Escape, or closing the box, counts as a click on No, so the comparison below yields false.
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

void QtDialogs::ReportFailure(const std::string& text) { ShowWithOk(owner_, QMessageBox::Critical, title_, text); }
