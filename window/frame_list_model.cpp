/*
 * Serves a grid's lines to Qt views on demand: a 0-based row becomes the grid's 1-based running
 * number, the line is written into a stack buffer and, for display, decoded from GBK.
 */
#include "window/frame_list_model.h"

#include <algorithm>

#include "window/gbk.h"

FrameListModel::FrameListModel(QObject* parent) : QAbstractListModel(parent) {}

void FrameListModel::SetGrid(const frame::FrameGrid& grid) {
  // The reset brackets both members: attached views drop their indexes and selection, and never
  // see the new grid with the old count.
  beginResetModel();
  grid_ = grid;
  lines_ = std::min(grid_.Lines(), kMaxLines);
  endResetModel();
}

std::string FrameListModel::LineBytes(int row) const {
  if (row < 0 || row >= lines_) return {};
  char buffer[frame::kMaxFrameLineLength];
  const char* end = grid_.WriteLine(buffer, std::int64_t{row} + 1);
  return std::string(buffer, static_cast<std::size_t>(end - buffer));
}

int FrameListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_);
}

QVariant FrameListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.column() != 0) return {};
  if (index.row() >= lines_) return {};
  char buffer[frame::kMaxFrameLineLength];
  const char* end = grid_.WriteLine(buffer, std::int64_t{index.row()} + 1);
  return FromGbk(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}
