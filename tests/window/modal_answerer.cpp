/*
 * Answers message boxes from a 10 ms timer, because the code that opened one waits until it
 * closes. Each box is copied into seen_ first. Then the next answer is taken from the front of the
 * script.
 */
#include "modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

ModalAnswerer::ModalAnswerer(QStringList answers, int deadlineMs)
    : answers_(std::move(answers)), deadlineMs_(deadlineMs) {
  connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::Poll);
  timer_.start(10);
  clock_.start();
}

ModalAnswerer::~ModalAnswerer() { timer_.stop(); }

void ModalAnswerer::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) return;
  // Time counts from construction, not from each box. Checking before the cast also closes modal
  // widgets that are not message boxes.
  if (clock_.elapsed() > deadlineMs_) {
    timedOut_ = true;
    modal->close();
    return;
  }
  auto* box = qobject_cast<QMessageBox*>(modal);
  // A tick may find the same box still open; lastAnswered_ keeps it from using up a second answer.
  if (box == nullptr || box == lastAnswered_ || !box->isVisible()) return;
  lastAnswered_ = box;

  BoxSeen seen;
  seen.caption = box->windowTitle();
  seen.text = box->text();
  seen.icon = box->icon();
  seen.textFormat = box->textFormat();
  for (QAbstractButton* button : box->buttons()) seen.buttons.append(button->text());
  if (box->defaultButton() != nullptr) seen.defaultButton = box->defaultButton()->text();
  seen_.push_back(seen);

  const QString answer = answers_.isEmpty() ? QStringLiteral("Escape") : answers_.takeFirst();
  if (answer == QLatin1String("Escape")) {
    QTest::keyClick(box, Qt::Key_Escape);
  } else if (answer == QLatin1String("Enter")) {
    QTest::keyClick(box, Qt::Key_Return);
  } else {
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == answer) {
        button->click();
        return;
      }
    }
    // Without a matching button the box must still close, or its caller would go on waiting.
    box->close();
  }
}
