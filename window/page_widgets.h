// The widgets the sixth tab's pages build alike: a widget placed at its
// pixel geometry, labels whose links follow on click, the red line of a
// refusal, and the 接合表 (the 3 x 3 table of a sheet and its eight
// neighbours).
#pragma once

#include <QRect>
#include <QString>
#include <array>

class QLabel;
class QWidget;

// Names `widget` (unless `name` is null), places it and returns it.
template <typename T>
T* Place(T* widget, const char* name, const QRect& geometry) {
  if (name != nullptr) widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(geometry);
  return widget;
}

// A rich-text label whose links are reported by linkActivated (not opened);
// its text can be selected and copied too.
QLabel* MakeLinkLabel(QWidget* parent, const char* name, const QRect& geometry);

// A plain-text label for a refusal: wrapped, from the top left, in red.
QLabel* MakeRefusalLabel(QWidget* parent, const char* name, const QRect& geometry);

// The nine cells of a 接合表, north row first, west to east, each `width` x
// `height` pixels from `top_left` (the cells' borders overlap), named
// `prefix` + NW, N, NE, W, C, E, SW, S, SE: framed, centred, the centre
// bold on yellow. `outside` says in the tooltips what "—" in a cell means.
// The cell of each neighbour in the table, by frame::Direction (N first,
// then clockwise), and the centre's.
inline constexpr std::array<int, 8> kJoinCellOfDirection = {1, 2, 5, 8, 7, 6, 3, 0};
inline constexpr int kJoinCentre = 4;
std::array<QLabel*, 9> MakeJoinTable(QWidget* parent, const char* prefix, QPoint top_left, int width, int height,
                                     const QString& outside);
