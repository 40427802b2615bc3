#pragma once
// Answers the message boxes that a click opens. A QMessageBox runs its own
// loop, so the answerer is armed before the click: a timer that watches
// for the active modal box, records what it shows and presses the scripted
// button. Past its deadline it closes whatever is left and records that.

#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <vector>

struct BoxSeen {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;  // their texts, in the box's order
  QString defaultButton;
  Qt::TextFormat textFormat = Qt::AutoText;
};

class ModalAnswerer : public QObject {
  Q_OBJECT

 public:
  // One answer per expected box: a button's text, or "Escape" / "Enter"
  // for that key. Boxes beyond the script are answered with Escape.
  explicit ModalAnswerer(QStringList answers = {}, int deadlineMs = 10000);
  ~ModalAnswerer() override;

  const std::vector<BoxSeen>& Seen() const { return seen_; }
  bool TimedOut() const { return timedOut_; }

 private:
  void Poll();

  QStringList answers_;
  std::vector<BoxSeen> seen_;
  QTimer timer_;
  QElapsedTimer clock_;
  int deadlineMs_;
  bool timedOut_ = false;
  QWidget* lastAnswered_ = nullptr;
};
