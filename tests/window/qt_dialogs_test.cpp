/*
 * Runs the dialogs through one table of cases, each naming the reply to give and what the box
 * should have shown. A ModalAnswerer gives the reply while the dialog call blocks, and its record
 * is compared afterwards. The shared text carries tags, which must come back unchanged and marked
 * as plain text.
 */
#include "window/qt_dialogs.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <functional>

#include "modal_answerer.h"

namespace {

struct DialogCase {
  const char* name;
  std::function<bool(QtDialogs&)> show;  // true for a Yes
  const char* answer;
  QString caption;
  QMessageBox::Icon icon;
  QStringList buttons;
  QString defaultButton;
  bool yes;
};

TEST(QtDialogs, CaptionsIconsButtonsAndAnswers) {
  const QString title = QStringLiteral("Picconv");
  const auto message = [](QtDialogs& d) {
    d.ShowMessage("plain <b>text</b>");
    return false;
  };
  const auto error = [](QtDialogs& d) {
    d.ShowError("plain <b>text</b>");
    return false;
  };
  const auto failure = [](QtDialogs& d) {
    d.ReportFailure("plain <b>text</b>");
    return false;
  };
  const auto warning = [](QtDialogs& d) { return d.AskWarning("plain <b>text</b>"); };
  const QStringList ok = {QStringLiteral("OK")};
  // The ampersand marks the shortcut letter and is part of the button's text, so scripted answers
  // need it too: "Yes" would match no button.
  const QStringList yesNo = {QStringLiteral("&Yes"), QStringLiteral("&No")};
  const QString error_ = QStringLiteral("Error");
  const QString warning_ = QStringLiteral("Warning");
  // For a warning, Enter presses the default Yes and gives true, while Escape gives false.
  const DialogCase cases[] = {
      {"message", message, "OK", title, QMessageBox::NoIcon, ok, "OK", false},
      {"message closed by Escape", message, "Escape", title, QMessageBox::NoIcon, ok, "OK", false},
      {"error", error, "OK", error_, QMessageBox::Critical, ok, "OK", false},
      {"failure", failure, "Enter", title, QMessageBox::Critical, ok, "OK", false},
      {"warning Yes", warning, "&Yes", warning_, QMessageBox::Warning, yesNo, "&Yes", true},
      {"warning No", warning, "&No", warning_, QMessageBox::Warning, yesNo, "&Yes", false},
      {"warning Escape", warning, "Escape", warning_, QMessageBox::Warning, yesNo, "&Yes", false},
      {"warning Enter", warning, "Enter", warning_, QMessageBox::Warning, yesNo, "&Yes", true},
  };
  QWidget owner;
  QtDialogs dialogs(&owner, title);
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Armed before show(), which returns only once the box is closed. A new one per case starts
    // with an empty record and a fresh deadline.
    ModalAnswerer answerer({QString::fromLatin1(c.answer)});
    EXPECT_EQ(c.show(dialogs), c.yes);
    // Stops before the index below when no box appeared; a second box fails too.
    ASSERT_EQ(answerer.Seen().size(), 1u);
    const BoxSeen& box = answerer.Seen()[0];
    EXPECT_EQ(box.caption, c.caption);
    EXPECT_EQ(box.text, QStringLiteral("plain <b>text</b>"));
    EXPECT_EQ(box.textFormat, Qt::PlainText);
    EXPECT_EQ(box.icon, c.icon);
    EXPECT_EQ(box.buttons, c.buttons);
    EXPECT_EQ(box.defaultButton, c.defaultButton);
  }
}

}  // namespace
