/*
 * Extends three Qt classes by overriding their event and size hooks. The radio group gives each
 * button its item index as id, so layout, arrow keys and selection all find buttons by index, and
 * an arrow key caught in the event filter ends in the same signal as a mouse click. The label
 * turns a mouse release into a signal. The delegate caps row widths in its size hint, and its
 * tooltip code then measures whether the text still fits.
 */
#include "window/controls.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRadioButton>
#include <QToolTip>
#include <algorithm>

// At least one column is kept, as ArrangeButtons divides by the number of columns.
TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent), buttons_(this), columns_(std::max(1, columns)) {
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    auto* button = new QRadioButton(items[i], this);
    // Key presses go to the focused button, not to the group, so the group has to watch each
    // button.
    button->installEventFilter(this);
    buttons_.addButton(button, i);
  }
  connect(&buttons_, &QButtonGroup::idClicked, this, &TRadioGroup::Clicked);
}

void TRadioGroup::ArrangeButtons() {
  // The frame's caption takes a text line at the top; the rest is shared
  // out in equal cells, with a 5-pixel margin below and at the sides.
  const QList<QAbstractButton*> all = buttons_.buttons();
  if (all.isEmpty()) return;
  const int count = static_cast<int>(all.size());
  // Rounded up so that every item gets a cell: 7 items in 3 columns give (7 + 2) / 3 = 3 rows.
  const int perColumn = (count + columns_ - 1) / columns_;
  const int lineHeight = QFontMetrics(font()).height();
  const int cellWidth = (width() - 10) / columns_;
  const int usable = std::max(0, height() - lineHeight - 5);
  const int cellHeight = usable / perColumn;
  // Half the pixels left over by the division go above the first row: 80 usable pixels for 3 rows
  // give cells of 26 and 2 / 2 = 1 pixel here.
  const int top = lineHeight + 1 + (usable % perColumn) / 2;
  for (int i = 0; i < count; ++i) {
    buttons_.button(i)->setGeometry((i / perColumn) * cellWidth + 8, (i % perColumn) * cellHeight + top, cellWidth,
                                    cellHeight);
  }
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  ArrangeButtons();
}

bool TRadioGroup::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QGroupBox::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  int step = 0;
  if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Right) step = 1;
  if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Left) step = -1;
  const int from = buttons_.id(qobject_cast<QAbstractButton*>(watched));
  const int count = static_cast<int>(buttons_.buttons().size());
  if (step == 0 || from < 0 || key->modifiers() != Qt::NoModifier) return QGroupBox::eventFilter(watched, event);
  // Adding count keeps the sum from going negative: Up on item 0 of 6 gives (0 - 1 + 6) % 6 = 5.
  QAbstractButton* next = buttons_.button((from + step + count) % count);
  next->setFocus(Qt::TabFocusReason);
  // A click, unlike setChecked, makes the button group emit idClicked, which is passed on as
  // Clicked.
  next->click();
  return true;
}

void TRadioGroup::SetItemIndex(int index) {
  // An index without a button, such as -1, leaves the selection as it is.
  if (QAbstractButton* button = buttons_.button(index)) button->setChecked(true);
}

void TLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // The release also arrives when the pointer was dragged off the label after the press; the
  // position check drops that case.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit Clicked();
}

QSize RowHeightDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(std::max(height_, QFontMetrics(option.font).height()));
  // A row no wider than the list: a long name is shortened in the middle
  // (the view's elide mode) instead of running off to the right.
  if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
    size.setWidth(std::min(size.width(), view->viewport()->width()));
  }
  return size;
}

bool RowHeightDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
  // A shortened row shows itself whole as its tooltip.
  if (event->type() == QEvent::ToolTip && index.isValid() && !index.data(Qt::ToolTipRole).isValid()) {
    const QString text = index.data(Qt::DisplayRole).toString();
    QStyleOptionViewItem item = option;
    // Fills in the row's icon, font and text, on which the text rectangle measured below depends.
    initStyleOption(&item, index);
    const QStyle* style = view->style();
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &item, view);
    if (QFontMetrics(item.font).horizontalAdvance(text) > room.width()) {
      QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
    } else {
      // A tooltip still showing from another row would otherwise stay over this one.
      QToolTip::hideText();
    }
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}
