/*
 * Draws and navigates a flat list by arithmetic alone. The scroll bar's value is the number of the
 * top row, and painting, hit testing, selecting and scrolling all convert between rows and pixels
 * from it. updateGeometries fits the bar's range to the row count and viewport height after a
 * reset, a resize or an insertion. Copying takes the selection's ranges, merges them and asks the
 * model for one text after another.
 */
#include "window/frame_list_view.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "window/error_box.h"

FrameListView::FrameListView(QWidget* parent) : QAbstractItemView(parent) {
  setSelectionMode(ExtendedSelection);
  setSelectionBehavior(SelectRows);
  setEditTriggers(NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(ScrollPerItem);
  setAutoScroll(true);
}

int FrameListView::Rows() const { return model() == nullptr ? 0 : model()->rowCount(rootIndex()); }

int FrameListView::TopRow() const { return verticalScrollBar()->value(); }

// Whole rows only: a viewport 100 pixels high gives 8, though part of a ninth shows. At least 1,
// so that the page keys still move in a tiny view.
int FrameListView::VisibleRows() const { return std::max(1, viewport()->height() / kLineHeight); }

int FrameListView::RowAtY(int y) const {
  const int rows = Rows();
  if (rows == 0) return -1;
  // Negative y rounds down, not toward zero: -1 and -12 give one row above the top, -13 gives two.
  // The sum is 64-bit and clamped before narrowing.
  const std::int64_t row = std::int64_t{TopRow()} + (y < 0 ? -1 - (-1 - y) / kLineHeight : y / kLineHeight);
  return static_cast<int>(std::clamp<std::int64_t>(row, 0, rows - 1));
}

QRect FrameListView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.parent() != rootIndex()) return {};
  // Rows far off screen get clamped places; the list never holds more rows
  // than 32-bit pixel coordinates can place.
  const std::int64_t y = (std::int64_t{index.row()} - TopRow()) * kLineHeight;
  // A row 100,000,000 below the top would lie at 1,200,000,000 and is placed at 1,073,741,824,
  // which leaves room to add heights in int.
  const int cy = static_cast<int>(std::clamp<std::int64_t>(y, -(std::int64_t{1} << 30), std::int64_t{1} << 30));
  return QRect(0, cy, viewport()->width(), kLineHeight);
}

void FrameListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid()) return;
  const int row = index.row();
  const int top = TopRow();
  const int visible = VisibleRows();
  int target = top;
  switch (hint) {
    case PositionAtTop: target = row; break;
    // Row 20 with 8 visible rows gives top row 13, so rows 13 to 20 show.
    case PositionAtBottom: target = row - visible + 1; break;
    case PositionAtCenter: target = row - visible / 2; break;
    case EnsureVisible:
      if (row < top) target = row;
      else if (row >= top + visible) target = row - visible + 1;
      break;
  }
  // The bar clamps the target to its range, so row 2 centred among 8 rows (target -2) ends at 0.
  verticalScrollBar()->setValue(target);
}

// Unlike RowAtY this doesn't clamp: a point outside the viewport or below the last row has no
// index.
QModelIndex FrameListView::indexAt(const QPoint& point) const {
  if (point.y() < 0 || point.y() >= viewport()->height()) return {};
  const std::int64_t row = std::int64_t{TopRow()} + point.y() / kLineHeight;
  if (row >= Rows()) return {};
  return model()->index(static_cast<int>(row), 0, rootIndex());
}

void FrameListView::reset() {
  QAbstractItemView::reset();
  // A replaced list starts at its top; without this the old position would stay wherever the new
  // range allows it.
  verticalScrollBar()->setValue(0);
  updateGeometries();
  viewport()->update();
}

QModelIndex FrameListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
  const int rows = Rows();
  if (rows == 0) return {};
  const QModelIndex current = currentIndex();
  const int row = current.isValid() ? current.row() : -1;
  std::int64_t next = row;
  switch (action) {
    case MoveUp:
    case MovePrevious: next = row - 1; break;
    case MoveDown:
    case MoveNext: next = row + 1; break;
    case MovePageUp: next = std::int64_t{row} - VisibleRows(); break;
    case MovePageDown: next = std::int64_t{row} + VisibleRows(); break;
    case MoveHome: next = 0; break;
    case MoveEnd: next = rows - 1; break;
    default: return current;
  }
  // With no current row the handled keys all go to the first row, End included.
  if (row < 0) next = 0;
  next = std::clamp<std::int64_t>(next, 0, rows - 1);
  return model()->index(static_cast<int>(next), 0, rootIndex());
}

int FrameListView::horizontalOffset() const { return 0; }

// Fits in int up to row 178,956,970; FrameListModel's limit of 150,000,000 lines stays below that.
int FrameListView::verticalOffset() const { return TopRow() * kLineHeight; }

bool FrameListView::isIndexHidden(const QModelIndex&) const { return false; }

void FrameListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
  if (Rows() == 0 || selectionModel() == nullptr) return;
  // A drag upwards or to the left gives a rectangle with negative size. RowAtY then clamps both
  // ends, so a drag past the list selects up to its first or last row.
  const QRect r = rect.normalized();
  const int first = RowAtY(r.top());
  const int last = RowAtY(r.bottom());
  const QItemSelection selection(model()->index(first, 0, rootIndex()), model()->index(last, 0, rootIndex()));
  selectionModel()->select(selection, flags);
}

QRegion FrameListView::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  const int top = TopRow();
  // Inclusive, so it takes in the partly visible row below the whole ones.
  const int bottom = top + VisibleRows();
  for (const QItemSelectionRange& range : selection) {
    const int first = std::max(range.top(), top);
    const int last = std::min(range.bottom(), bottom);
    if (first > last) continue;
    region += QRect(0, (first - top) * kLineHeight, viewport()->width(), (last - first + 1) * kLineHeight);
  }
  return region;
}

void FrameListView::updateGeometries() {
  const int rows = Rows();
  const int visible = VisibleRows();
  QScrollBar* bar = verticalScrollBar();
  bar->setSingleStep(1);
  bar->setPageStep(visible);
  // 100 rows with 8 visible scroll from 0 to 92, where the last row shows whole; a list that fits
  // gets the range 0 to 0.
  bar->setRange(0, std::max(0, rows - visible));
  QAbstractItemView::updateGeometries();
}

// The deltas count rows, not pixels, so they can't be passed to the viewport's own scroll;
// everything is repainted.
void FrameListView::scrollContentsBy(int, int) { viewport()->update(); }

void FrameListView::resizeEvent(QResizeEvent* event) {
  QAbstractItemView::resizeEvent(event);
  updateGeometries();
}

void FrameListView::rowsInserted(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsInserted(parent, start, end);
  updateGeometries();
  viewport()->update();
}

void FrameListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
  viewport()->update();
}

void FrameListView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const int rows = Rows();
  if (rows == 0) return;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const int top = TopRow();
  // Only rows touching the exposed rectangle are painted: pixels 30 to 59 give places 2 to 4,
  // counted from the top row.
  const int first = std::max(0, event->rect().top() / kLineHeight);
  const int last = event->rect().bottom() / kLineHeight;
  const QModelIndex current = currentIndex();
  for (int i = first; i <= last; ++i) {
    const std::int64_t row = std::int64_t{top} + i;
    if (row >= rows) break;
    const QModelIndex index = model()->index(static_cast<int>(row), 0, rootIndex());
    option.rect = QRect(0, i * kLineHeight, viewport()->width(), kLineHeight);
    option.state = QStyle::State_Enabled;
    // Follows the enabled state, not the window's activation, so selected rows keep their active
    // colours when another window is in front.
    if (isEnabled()) option.state |= QStyle::State_Active;
    if (selectionModel() != nullptr && selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
    if (index == current && hasFocus()) option.state |= QStyle::State_HasFocus;
    itemDelegateForIndex(index)->paint(&painter, option, index);
  }
}

QString FrameListView::SelectedText() const {
  if (selectionModel() == nullptr) return {};
  std::vector<std::pair<int, int>> ranges;
  for (const QItemSelectionRange& range : selectionModel()->selection()) ranges.emplace_back(range.top(), range.bottom());
  std::sort(ranges.begin(), ranges.end());
  // Merge overlapping ranges so a line selected twice is copied once.
  std::vector<std::pair<int, int>> merged;
  for (const auto& r : ranges) {
    // The sort lets each range be compared with the last merged one alone. Adjacent ranges join
    // too: 3-5 and 6-9 become 3-9.
    if (!merged.empty() && r.first <= merged.back().second + 1) {
      // The later range may lie inside the earlier: 2-10 followed by 4-6 must still end at 10.
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  std::int64_t lines = 0;
  for (const auto& r : merged) lines += std::int64_t{r.second} - r.first + 1;
  // Checked before any text is built, so an oversized selection costs no memory for its lines.
  if (lines > kMaxCopyLines) {
    throw std::runtime_error("Too many lines selected to copy (" + std::to_string(lines) + ", at most " +
                             std::to_string(kMaxCopyLines) + "); save the list to a file instead");
  }
  QString text;
  for (const auto& r : merged) {
    for (int row = r.first; row <= r.second; ++row) {
      text += model()->index(row, 0, rootIndex()).data().toString();
      text += QLatin1Char('\n');
    }
  }
  return text;
}

// SelectedText runs first; if it throws, the clipboard keeps its old content.
void FrameListView::CopySelection() { QApplication::clipboard()->setText(SelectedText()); }

void FrameListView::keyPressEvent(QKeyEvent* event) {
  // Taken before the base class, which would copy the current item alone. The guard is needed
  // because SelectedText can throw, and exceptions must not pass through Qt's event dispatch.
  if (event == QKeySequence::Copy) {
    RunGuarded(this, [this] { CopySelection(); });
    event->accept();
    return;
  }
  QAbstractItemView::keyPressEvent(event);
}
