#pragma once
// Small controls the window needs beyond Qt's own: a radio group with its
// buttons in columns, a label that can be clicked, and a fixed row height
// for the lists.

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <QStyledItemDelegate>

// A framed group of radio buttons, filled column by column (six items in
// three columns: 0 and 1 in the first, 2 and 3 in the second, ...). The
// arrow keys go through the items in their order, round at the ends, and
// pick the item they land on, as a click does.
class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent);

  int ItemIndex() const { return buttons_.checkedId(); }
  void SetItemIndex(int index);
  QAbstractButton* Button(int index) const { return buttons_.button(index); }
  // Places the buttons for the group's size and font (also on resize).
  void ArrangeButtons();

 signals:
  // A user's click on an item (not SetItemIndex).
  void Clicked(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QButtonGroup buttons_;
  int columns_;
};

// A label that reports a click of the left mouse button released over it.
class TLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 signals:
  void Clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// Gives every row of a list at least the given height, and the font's
// height where that is more (so that no text is cut off); rows are at most
// as wide as the list, and one shortened to fit has its whole text as
// tooltip.
class RowHeightDelegate : public QStyledItemDelegate {
 public:
  RowHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  int height_;
};
