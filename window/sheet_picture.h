// The picture of an area and its sheets: a resizable window that draws the
// area (a box, or a boundary's shape, filled lightly) and the sheets of one
// scale that cover it, with their outlines and codes once they are large
// enough to read. The wheel zooms about the pointer, dragging pans, "适合窗口"
// fits the whole area (keys: + and - zoom, the arrows pan, Home fits); the
// status line names the sheet under the pointer with its edges. While the
// sheets are too small to outline, the 1:1,000,000 sheets are drawn in grey
// for orientation. The picture exports as PNG or SVG.
//
// Nothing is kept per sheet: each paint asks the sheet set for the columns
// and rows in view, so a million sheets or the 24 million of the whole series
// at 1:5000 cost the same as a few. Sheets smaller than a few pixels are
// drawn as the tinted area they cover, without outlines.
#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/sheet.h"

class QLabel;
class QPainter;

// The cosine of a latitude in units (at least 0.03): how much narrower a
// unit of longitude is than one of latitude there.
double CosineOfLatitude(double units);

// The sheets a picture shows, as columns and rows of the series' grid of one
// scale (frame::Sheet).
class PictureSheets {
 public:
  virtual ~PictureSheets() = default;
  virtual std::int32_t Scale() const = 0;
  virtual frame::Standard GetStandard() const = 0;
  virtual std::int64_t Count() const = 0;
  // The first and last column and row of the sheets; false when there is none.
  virtual bool Extent(std::int32_t& column0, std::int32_t& column1, std::int32_t& row0,
                      std::int32_t& row1) const = 0;
  // Calls `run(first_row, last_row)` for each run of sheets of `column` that
  // meets rows row0 to row1, clipped to them, south to north.
  virtual void ColumnRuns(std::int32_t column, std::int32_t row0, std::int32_t row1,
                          const std::function<void(std::int32_t, std::int32_t)>& run) const = 0;
  // The area the sheets cover, in units (x east, y north), filled lightly.
  virtual QPainterPath Area() const = 0;
};

// The sheets of a box (the count page's and the boundary page's grids).
class BoxSheets final : public PictureSheets {
 public:
  explicit BoxSheets(const frame::SheetGrid& grid);
  std::int32_t Scale() const override { return grid_.Scale(); }
  frame::Standard GetStandard() const override { return grid_.GetStandard(); }
  std::int64_t Count() const override { return grid_.Count(); }
  bool Extent(std::int32_t& column0, std::int32_t& column1, std::int32_t& row0, std::int32_t& row1) const override;
  void ColumnRuns(std::int32_t column, std::int32_t row0, std::int32_t row1,
                  const std::function<void(std::int32_t, std::int32_t)>& run) const override;
  QPainterPath Area() const override;

 private:
  frame::SheetGrid grid_;
  frame::Sheet first_, last_;
};

// The drawing itself, also usable without its window (the benchmark paints
// it into an image).
class SheetCanvas final : public QWidget {
  Q_OBJECT

 public:
  explicit SheetCanvas(QWidget* parent = nullptr);

  void SetSheets(std::shared_ptr<const PictureSheets> sheets);
  const PictureSheets* Sheets() const { return sheets_.get(); }

  // The view: the point in units at the centre and the pixels per unit
  // northward; eastward a unit is that times the cosine of the centre's
  // latitude, so that shapes look as on the ground.
  QPointF Centre() const { return centre_; }
  double PixelsPerUnit() const { return pixels_per_unit_; }
  double XPixelsPerUnit() const { return pixels_per_unit_ * CosineOfLatitude(centre_.y()); }
  void SetView(QPointF centre, double pixels_per_unit);
  // Fits the whole area into `size` (the widget's own size by default).
  void FitToView();
  void FitToView(QSize size);
  // Zooms by `factor` about the pixel `anchor`, which stays over the same point.
  void ZoomAbout(QPointF anchor, double factor);
  // Moves the picture by a pixel offset (the content follows the pointer).
  void PanBy(QPointF pixels);

  // Pixel <-> units for a canvas of `size`.
  QPointF ToUnits(QPointF pixel, QSize size) const;
  QPointF ToPixel(QPointF units, QSize size) const;

  // What the last paint drew.
  struct PaintRecord {
    std::int64_t outlined = 0;       // sheets drawn with their outlines
    std::vector<std::string> codes;  // codes written, in drawing order
    bool tinted_only = false;        // sheets too small: the covered area only
    QString scale_bar;               // the scale bar's length ("5 千米")
    QRect legend;                    // where the legend was drawn
  };
  const PaintRecord& LastPaint() const { return record_; }
  // Paints the picture into `painter` over a canvas of `size`.
  void Paint(QPainter& painter, QSize size);
  QImage Render(QSize size);

  // The status line's text for the pixel `pixel` (the sheet under it, its
  // edges, and whether it is one of the area's sheets).
  QString DescribeAt(QPointF pixel) const;

  // The series' sheet of the picture's scale under a pixel, nothing outside
  // the series.
  std::optional<frame::Sheet> SheetAtPixel(QPointF pixel) const;

 signals:
  void PointerMoved(const QString& status);
  // A click (not a drag) on a sheet: its code.
  void SheetClicked(const QString& code);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  double ClampZoom(double pixels_per_unit) const;
  // After any change of the view: repaint, and the status line anew.
  void ViewChanged();
  void DrawMillionGrid(QPainter& painter, QSize size, bool over_sheets);
  void DrawScaleBar(QPainter& painter, QSize size);
  void DrawLegend(QPainter& painter, QSize size);

  std::shared_ptr<const PictureSheets> sheets_;
  std::int32_t sheet_width_ = 1, sheet_height_ = 1;
  QPointF centre_{0, 0};
  double pixels_per_unit_ = 1e-4;
  bool fitted_ = false;
  bool dragging_ = false;
  QPointF drag_from_;
  QPointF pressed_at_;
  std::optional<QPointF> pointer_;  // over the canvas, else nothing
  PaintRecord record_;
  // The area's outline, read once from the sheet set: each subpath's
  // vertices in units, and whether it is closed (a ring) or open (a line).
  struct Outline {
    std::vector<QPointF> points;
    std::vector<std::size_t> starts;  // first point of each subpath; last: points.size()
  };
  Outline outline_;
  // The outline simplified for zoom levels (pixels per unit rounded down to
  // a power of two, by its exponent), made when a paint first needs one.
  std::map<int, Outline> levels_;
  const Outline& OutlineAtLevel(int level);
  // The outline as the last paint drew it: in pixels, clipped to that view
  // and simplified for its zoom; reused while the view stays.
  struct ShownOutline {
    QPointF centre;
    double pixels_per_unit = 0;
    QSize size;
    QPainterPath path;
  };
  std::optional<ShownOutline> shown_outline_;
  const QPainterPath& OutlineInView(QSize size);
};

// The picture's window: a tool row (fit, PNG, SVG), the canvas, the status
// line. Resizable; closing it deletes it.
class SheetPicture final : public QWidget {
  Q_OBJECT

 public:
  SheetPicture(std::shared_ptr<const PictureSheets> sheets, const QString& title, QWidget* parent = nullptr);

  SheetCanvas& Canvas() { return *canvas_; }
  QString Status() const;

  // Writes the picture of the current view (the canvas's size) to a file:
  // PNG or SVG by the extension. False, with the reason in `why`, when it
  // cannot be written.
  bool Export(const QString& file, QString* why = nullptr);

 signals:
  // A sheet clicked in the picture: its code.
  void SheetChosen(const QString& code);

 private:
  void ExportWithDialog(bool svg);

  SheetCanvas* canvas_;
  QLabel* status_;
};
