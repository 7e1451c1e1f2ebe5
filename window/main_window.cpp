#include "window/main_window.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QMenu>
#include <QProxyStyle>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <memory>

#include "frame/sheet.h"
#include "window/boundary_page.h"
#include "window/plane_page.h"
#include "window/error_box.h"
#include "window/frame_list_model.h"
#include "window/sheet_help.h"
#include "window/sheet_page.h"
#include "window/sheet_picture.h"

namespace {

// The object names of the menu items, by which tests find them.
constexpr char kSheetAction[] = "ActionSheet";
constexpr char kPictureAction[] = "ActionPicture";

// The count page's grid in the toolkit's terms: the same columns and rows,
// clipped to the series (a box beyond 0-180 E, 0-88 N has sheets there only).
frame::SheetGrid ToSheetGrid(const frame::FrameGrid& grid) {
  if (grid.Lines() == 0) return {};
  std::int32_t width = 0, height = 0;
  if (!frame::SheetSize(grid.Scale(), width, height)) return {};
  const frame::FrameGrid::Cell first = grid.CellAt(1);
  const frame::FrameGrid::Cell last = grid.CellAt(grid.Lines());
  // The columns and rows of the series among the grid's.
  const std::int64_t column0 = std::max<std::int64_t>(first.column, 0);
  const std::int64_t column1 = std::min<std::int64_t>(last.column, frame::kSeriesEast / width - 1);
  const std::int64_t row0 = std::max<std::int64_t>(first.row, 0);
  const std::int64_t row1 = std::min<std::int64_t>(last.row, frame::kSeriesNorth / height - 1);
  if (column0 > column1 || row0 > row1) return {};
  // The middle of the first and last sheets, so that no edge question arises.
  auto middle = [](std::int64_t index, std::int32_t size) { return static_cast<std::int32_t>(index * size + size / 2); };
  return frame::SheetGrid(grid.Scale(), grid.GetStandard(), middle(column0, width), middle(column1, width),
                          middle(row0, height), middle(row1, height));
}

// Six tabs in the form's 418 pixels: narrower paddings than the form's five
// need, so that every caption shows whole, without scroll arrows.
class SixTabStyle final : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_TabBarTabHSpace) return kTabPadding;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
  static constexpr int kTabPadding = 6;
};

}  // namespace

MainWindow::MainWindow(QWidget* parent) : TForm1(parent) {
  auto* tabs = findChild<QTabWidget*>(QStringLiteral("PageControl1"));
  auto* style = new SixTabStyle;
  style->setParent(this);
  tabs->tabBar()->setStyle(style);
  // The sixth page holds the single sheet and the sheets of a boundary.
  sheet_tabs_ = new QTabWidget;
  sheet_tabs_->setObjectName(QStringLiteral("TabSheetSheet"));
  sheet_tabs_->setDocumentMode(true);
  sheet_page_ = new SheetPage;
  sheet_tabs_->addTab(sheet_page_, QStringLiteral("单幅"));
  boundary_page_ = new BoundaryPage;
  sheet_tabs_->addTab(boundary_page_, QStringLiteral("按范围"));
  plane_page_ = new PlanePage;
  sheet_tabs_->addTab(plane_page_, QStringLiteral("平面分幅"));
  tabs->addTab(sheet_tabs_, QStringLiteral("接图表"));
  connect(boundary_page_, &BoundaryPage::SheetChosen, this, &MainWindow::OpenSheet);
  sheet_tabs_->setTabToolTip(0, QStringLiteral("一个图幅：范围、接合表、所属图幅、另一标准的编码"));
  sheet_tabs_->setTabToolTip(1, QStringLiteral("与调查区边界相交的所有图幅"));
  sheet_tabs_->setTabToolTip(2, QStringLiteral("大比例尺地形图的正方形、矩形分幅：按平面坐标的图幅、接合表和边界的图幅"));
  // F1 anywhere on the sixth tab: its help.
  auto* help = new QShortcut(QKeySequence::HelpContents, sheet_tabs_);
  help->setContext(Qt::WidgetWithChildrenShortcut);
  connect(help, &QShortcut::activated, this, [this] { ShowSheetTabHelp(this); });

  // "接图表" on the code fields of pages 1 and 2, after the edit's own items.
  for (const char* name : {"EditCode_Code", "EditRange_Code"}) {
    auto* edit = findChild<QLineEdit*>(QString::fromLatin1(name));
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(edit, &QWidget::customContextMenuRequested, this, [this, edit](const QPoint& at) {
      std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
      menu->setObjectName(QStringLiteral("CodeMenu"));
      menu->addSeparator();
      QAction* sheet = menu->addAction(QStringLiteral("接图表"));
      sheet->setObjectName(QString::fromLatin1(kSheetAction));
      const QString code = edit->selectedText().isEmpty() ? edit->text() : edit->selectedText();
      sheet->setEnabled(!code.isEmpty());
      connect(sheet, &QAction::triggered, this, [this, code] { OpenSheet(code); });
      menu->exec(edit->mapToGlobal(at));
    });
  }

  // "图示" on the count page's list.
  auto* list = findChild<QAbstractItemView*>(QStringLiteral("ListBox_Count"));
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& at) {
    QMenu menu;
    menu.setObjectName(QStringLiteral("ListMenu"));
    QAction* picture = menu.addAction(QStringLiteral("图示"));
    picture->setObjectName(QString::fromLatin1(kPictureAction));
    picture->setEnabled(FrameList().Lines() > 0);
    connect(picture, &QAction::triggered, this, [this] { OpenCountPicture(); });
    menu.exec(list->viewport()->mapToGlobal(at));
  });
}

void MainWindow::OpenBoundary() {
  findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentWidget(sheet_tabs_);
  sheet_tabs_->setCurrentWidget(boundary_page_);
}

void MainWindow::OpenPlane() {
  findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentWidget(sheet_tabs_);
  sheet_tabs_->setCurrentWidget(plane_page_);
}

void MainWindow::OpenSheet(const QString& code) {
  sheet_page_->ShowCode(code);
  findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentWidget(sheet_tabs_);
  sheet_tabs_->setCurrentWidget(sheet_page_);
}

SheetPicture* MainWindow::OpenCountPicture() {
  const frame::SheetGrid grid = ToSheetGrid(FrameList().Grid());
  if (grid.Count() == 0) {
    if (FrameList().Lines() > 0) {
      ShowErrorBox(this, QStringLiteral("该范围内没有图幅系列（东经 0°～180°、北纬 0°～88°）中的图幅"));
    }
    return nullptr;
  }
  auto* picture = new SheetPicture(std::make_shared<BoxSheets>(grid), QStringLiteral("图示：计算图幅数"), this);
  connect(picture, &SheetPicture::SheetChosen, this, &MainWindow::OpenSheet);
  picture->show();
  return picture;
}
