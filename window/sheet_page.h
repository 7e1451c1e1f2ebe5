// The sheet page, "接图表": one sheet from its code, of either standard and
// any scale from 1:1,000,000 to 1:500, read with the strict toolkit
// (frame/sheet.h). The page shows the sheet's scale and edges, its 接合表
// (the 3 x 3 table of the sheet and its eight neighbours of the same scale;
// clicking a neighbour makes it the centre), the same sheet's code in the
// other standard and the chain of the sheets of every larger scale that hold
// it. A code the toolkit refuses leaves the tables empty and shows the
// reason on the page itself, never in a box.
//
// Every code is a link: clicking it shows that sheet; its text can also be
// selected and copied (Ctrl+C, or the context menu).
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/sheet.h"

class QLabel;
class QLineEdit;

// What the page shows for a code text, toolkit-free: the texts of each field.
struct SheetFacts {
  std::optional<frame::Sheet> sheet;  // nothing for a refused text
  std::string refusal;                // the toolkit's reason, empty when read
  std::string scale;                  // "1:5000"
  std::string standard;               // "新分幅标准" or "旧分幅标准" (UTF-8)
  std::string west, east, south, north;  // d/m/s
  // The 3 x 3 table, north row first, west to east: NW N NE / W C E / SW S SE;
  // empty where the series ends.
  std::array<std::string, 9> table;
  std::string other;  // the other standard's code, empty where it has none
  // Larger sheets, 1:1,000,000 first: scale text and code.
  std::vector<std::pair<std::string, std::string>> parents;
};
SheetFacts ComputeSheetFacts(std::string_view code);

class SheetPage : public QWidget {
  Q_OBJECT

 public:
  explicit SheetPage(QWidget* parent = nullptr);

  // Shows the sheet of `code` (the code field takes the text as it is).
  void ShowCode(const QString& code);
  QString Code() const;

 private:
  void Update();
  void Follow(const QString& link);

  QLineEdit* edit_code_;
  QLabel* message_;
  QLabel* scale_;
  QLabel* other_;
  QLabel* edges_;
  std::array<QLabel*, 9> table_;
  QLabel* parents_;
};
