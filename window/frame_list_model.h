// The count page's list as an item model: one row per frame of a
// frame::FrameGrid, each row's text computed from its running number when it
// is asked for. No text is stored, so a list of tens of millions of frames
// costs the grid's few integers.
#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <string>

#include "frame/enumeration.h"

class FrameListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // The most lines the list holds. Rows are laid out 12 pixels apart in
  // signed 32-bit pixel coordinates, so the list stops well before that
  // range ends; the whole globe at 1:5000 (99.5 million frames) still fits.
  static constexpr std::int64_t kMaxLines = 150'000'000;

  explicit FrameListModel(QObject* parent = nullptr);

  // Replaces the whole list by the grid's lines (at most kMaxLines of them).
  void SetGrid(const frame::FrameGrid& grid);
  const frame::FrameGrid& Grid() const { return grid_; }
  // Rows the list holds: min(grid lines, kMaxLines).
  std::int64_t Lines() const { return lines_; }
  // The bytes of row `row` (0-based), exactly as the saved file holds them.
  std::string LineBytes(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  frame::FrameGrid grid_;
  std::int64_t lines_ = 0;
};
