/*
 * Builds the pages' labels in layers: MakeLinkLabel() gives the selectable rich-text base, and
 * MakeRefusalLabel() and MakeJoinTable() restyle it. Clicked links are only signalled, so the page
 * that owns the labels must connect linkActivated itself.
 */
#include "window/page_widgets.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <string>

QLabel* MakeLinkLabel(QWidget* parent, const char* name, const QRect& geometry) {
  auto* label = Place(new QLabel(parent), name, geometry);
  label->setTextFormat(Qt::RichText);
  // Links follow on click; the text can be selected and copied too.
  label->setTextInteractionFlags(Qt::TextBrowserInteraction);
  label->setOpenExternalLinks(false);
  return label;
}

QLabel* MakeRefusalLabel(QWidget* parent, const char* name, const QRect& geometry) {
  QLabel* label = MakeLinkLabel(parent, name, geometry);
  // A refusal quotes what the user typed; as plain text, a "<" in it is shown and not read as
  // markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette red = label->palette();
  red.setColor(QPalette::WindowText, QColor(0xb0, 0, 0));
  label->setPalette(red);
  return label;
}

std::array<QLabel*, 9> MakeJoinTable(QWidget* parent, const char* prefix, QPoint top_left, int width, int height,
                                     const QString& outside) {
  static constexpr const char* kCellNames[9] = {"NW", "N", "NE", "W", "C", "E", "SW", "S", "SE"};
  static constexpr const char* kCellWords[9] = {"西北", "北", "东北", "西", "", "东", "西南", "南", "东南"};
  std::array<QLabel*, 9> table{};
  for (int i = 0; i < 9; ++i) {
    const std::string name = std::string(prefix) + kCellNames[i];
    // Cells are numbered by rows: i = 5 is column 2 of row 1. The extra pixel in width and height
    // makes neighbouring cells share one border line.
    QLabel* cell = MakeLinkLabel(parent, name.c_str(),
                                 QRect(top_left.x() + (i % 3) * width, top_left.y() + (i / 3) * height, width + 1,
                                       height + 1));
    cell->setFrameShape(QFrame::Box);
    cell->setAlignment(Qt::AlignCenter);
    // Without this a label does not paint its Window colour, and the yellow centre would not show.
    cell->setAutoFillBackground(true);
    QPalette palette = cell->palette();
    palette.setColor(QPalette::Window, i == kJoinCentre ? QColor(0xff, 0xf2, 0xc0) : Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    cell->setPalette(palette);
    if (i == kJoinCentre) {
      QFont bold = cell->font();
      bold.setBold(true);
      cell->setFont(bold);
    }
    cell->setToolTip(i == kJoinCentre ? QStringLiteral("接合表：本图幅")
                                  : QStringLiteral("接合表：%1邻幅（同比例尺）；点击使它居中；“—”为%2")
                                        .arg(QString::fromUtf8(kCellWords[i]), outside));
    table[static_cast<std::size_t>(i)] = cell;
  }
  return table;
}
