// The count page's list box: a view of one text line per row, every row the
// same height, for lists of tens of millions of lines. It keeps no per-row
// layout (the vertical scroll bar counts rows, and a row's place is its
// number times the line height), so showing, scrolling to any line and
// selecting cost the same whatever the length of the list. Extended
// selection; Ctrl+C copies the selected lines, one per line.
#pragma once

#include <QAbstractItemView>
#include <cstdint>

class FrameListView : public QAbstractItemView {
  Q_OBJECT

 public:
  // The line height of the list, in pixels.
  static constexpr int kLineHeight = 12;
  // The most lines Ctrl+C puts on the clipboard at once.
  static constexpr std::int64_t kMaxCopyLines = 1'000'000;

  explicit FrameListView(QWidget* parent = nullptr);

  // The first row shown.
  int TopRow() const;
  // The rows that fit in the view.
  int VisibleRows() const;
  // The selected lines' texts in list order, each followed by "\n". Throws
  // std::runtime_error when more than kMaxCopyLines are selected.
  QString SelectedText() const;
  // Puts SelectedText() on the clipboard.
  void CopySelection();

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;
  void reset() override;

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override;
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex& index) const override;
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

 private:
  int Rows() const;
  // Row under viewport y (clamped to the list), or -1 for an empty list.
  int RowAtY(int y) const;
};
