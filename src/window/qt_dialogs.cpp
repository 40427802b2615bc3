#include "window/qt_dialogs.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "app/texts.h"
#include "window/window_settings.h"
#include "window/window_texts.h"

namespace {

// A message box wide enough for its caption in the title bar (the window
// manager adds its buttons beside it) and for its label's lines: Qt caps a
// box at a width of its own (800 pixels on a 1280-pixel screen) even where
// the label asks for more, and cuts the label's right side off then.
class MessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  bool event(QEvent* event) override {
    const bool handled = QMessageBox::event(event);
    // QMessageBox fixes its size when shown and on each layout request.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) Widen();
    return handled;
  }
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    Widen();
  }

 private:
  void Widen() {
    if (widening_) return;
    widening_ = true;
    const QFontMetrics metrics(font());
    // Title fonts are often bold and larger; the frame's icon and three
    // buttons take about as much as six title bar heights.
    const int titleBar = std::max(metrics.height() + 8, style()->pixelMetric(QStyle::PM_TitleBarHeight));
    const int forCaption = metrics.horizontalAdvance(windowTitle()) * 3 / 2 + 6 * titleBar;
    const int screenWidth = screen() != nullptr ? screen()->availableGeometry().width() : 1024;
    const int forLabel = layout() != nullptr ? layout()->totalMinimumSize().width() : 0;
    const int wanted = std::min(std::max({width(), forCaption, forLabel}), std::max(width(), screenWidth - 40));
    if (wanted > width()) {
      // Wider, the wrapped text may need fewer lines.
      const bool byWidth = layout() != nullptr && layout()->hasHeightForWidth();
      setFixedSize(wanted, byWidth ? layout()->totalHeightForWidth(wanted) : height());
    }
    widening_ = false;
  }
  bool widening_ = false;
};

// A word wider than a line (a long file name) may break anywhere: a zero
// width space after each of its characters lets the label wrap it, so that
// every character is shown.
QString BreakableAnywhere(const QString& word) {
  QString breakable;
  QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word);
  qsizetype start = 0;
  while (characters.toNextBoundary() > 0) {
    breakable += word.mid(start, characters.position() - start);
    breakable += QChar(0x200B);
    start = characters.position();
  }
  breakable.chop(1);
  return breakable;
}

// Plain text always: a file name may hold "<" and must not read as markup.
void Prepare(QMessageBox& box, const QString& caption, const std::string& text) {
  box.setWindowTitle(caption);
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(text));
  box.setFont(WindowFont());
  // The text on one line where the screen has room for it: the box then
  // grows to it instead of cutting a long name off at its edge. Longer, it
  // wraps between words, and a single word longer than a line (a file
  // name, say) anywhere in it.
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  const int room = (box.screen() != nullptr ? box.screen()->availableGeometry().width() : 1024) * 3 / 4;
  const QFontMetrics metrics(box.font());
  QStringList words = box.text().split(u' ');
  for (QString& word : words) {
    if (metrics.horizontalAdvance(word) > room) word = BreakableAnywhere(word);
  }
  box.setText(words.join(u' '));
  if (label != nullptr) label->setMinimumWidth(std::min(metrics.horizontalAdvance(box.text()) + 4, room));
}

void ShowWithOk(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const std::string& text) {
  MessageBox box(owner);
  Prepare(box, caption, text);
  box.setIcon(icon);
  QPushButton* ok = box.addButton(QMessageBox::Ok);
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
  MessageBox box(owner_);
  Prepare(box, QString::fromUtf8(texts::kWarningCaption), text);
  box.setIcon(QMessageBox::Warning);
  QPushButton* yes = box.addButton(QMessageBox::Yes);
  yes->setText(QString::fromUtf8(texts::kYesButton));
  QPushButton* no = box.addButton(QMessageBox::No);
  no->setText(QString::fromUtf8(texts::kNoButton));
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

void QtDialogs::ReportFailure(const std::string& text) { ShowWithOk(owner_, QMessageBox::Critical, title_, text); }
