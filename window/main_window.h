// The program's window: the form's five pages (TForm1) and, after them, the
// sixth page "接图表", which holds the sheet page ("单幅"), the boundary
// page ("按范围") and the plane sheet page ("平面分幅"). The code fields of the
// first two pages get a context-menu item "接图表" that opens the sheet page
// with their code; the count page's list gets "图示", which opens the
// picture of its sheets.
#pragma once

#include <QString>

#include "window/form1.h"

class BoundaryPage;
class PlanePage;
class SheetPage;
class SheetPicture;
class QTabWidget;

class MainWindow : public TForm1 {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);

  SheetPage& Sheets() { return *sheet_page_; }
  BoundaryPage& Boundary() { return *boundary_page_; }
  PlanePage& Plane() { return *plane_page_; }

  // Shows the sheet page with `code` in its code field.
  void OpenSheet(const QString& code);
  // Shows the boundary page.
  void OpenBoundary();
  // Shows the plane sheet page.
  void OpenPlane();
  // Opens the picture of the count page's frames; nothing when the list is
  // empty, and the error box when none of its frames lies in the series
  // (a box west of 0 degrees, say). The window returned is shown and deletes
  // itself on close.
  SheetPicture* OpenCountPicture();

 private:
  QTabWidget* sheet_tabs_;
  SheetPage* sheet_page_;
  BoundaryPage* boundary_page_;
  PlanePage* plane_page_;
};
