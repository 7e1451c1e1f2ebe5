#include "window/sheet_picture.h"

#include "frame/coordinates.h"
#include "window/save_dialog.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Outlines are drawn once a sheet is this many pixels wide and high; below,
// the sheets show as the tinted area they cover.
constexpr double kMinOutlinePixels = 6.0;
// The pixels around a code inside its sheet.
constexpr int kCodeMargin = 6;
// One wheel step (120 eighths of a degree) zooms by this factor.
constexpr double kWheelZoom = 1.25;
// Zoom limits: the whole series (180 degrees) about 100 pixels wide at the
// least, a 1:500 sheet (75 units) some 4000 pixels wide at the most.
constexpr double kMinPixelsPerUnit = 100.0 / frame::kSeriesEast;
constexpr double kMaxPixelsPerUnit = 4000.0 / 75.0;
// The longest outline (in path elements) drawn with antialiasing.
constexpr int kMaxSmoothOutline = 4000;
// A press and release closer than this many pixels are a click.
constexpr double kClickSlop = 4;
// Fit-to-view leaves this share of the canvas as a margin on each side.
constexpr double kFitMargin = 0.05;

const QColor kSheetTint(70, 130, 180, 40);
const QColor kSheetLine(40, 70, 110);
const QColor kAreaFill(255, 170, 0, 40);
const QColor kAreaLine(200, 90, 0);
const QColor kMillionLine(170, 170, 170);
const QColor kMillionText(120, 120, 120);
const QColor kMillionEdge(70, 70, 70);
const QColor kGraticuleText(90, 90, 90);
// The 1:1,000,000 sheets are drawn for orientation while the picture's own
// sheets are too small to outline, once they are this many pixels wide.
constexpr double kMinMillionPixels = 24.0;
constexpr std::int32_t kMillionWidth = 6 * frame::kUnitsPerDegree, kMillionHeight = 4 * frame::kUnitsPerDegree;

// The floor of a / b for b > 0, in 64 bits (the view may reach past the
// series on any side).
std::int64_t FloorDiv(double a, std::int32_t b) { return static_cast<std::int64_t>(std::floor(a / b)); }

QString Dms(std::int32_t units) { return QString::fromStdString(frame::UnitsToDmsText(units)); }

}  // namespace

// The cosine of a latitude in units, kept from 0.03 (88 degrees north and
// beyond), so that the longitudes are scaled as on the ground.
double CosineOfLatitude(double units) {
  const double degrees = std::clamp(units / frame::kUnitsPerDegree, -88.0, 88.0);
  return std::max(0.03, std::cos(degrees * M_PI / 180.0));
}

namespace {

}  // namespace

// ---- BoxSheets ----

BoxSheets::BoxSheets(const frame::SheetGrid& grid) : grid_(grid) {
  if (grid_.Count() > 0) {
    first_ = grid_.At(1);
    last_ = grid_.At(grid_.Count());
  }
}

bool BoxSheets::Extent(std::int32_t& column0, std::int32_t& column1, std::int32_t& row0,
                       std::int32_t& row1) const {
  if (grid_.Count() == 0) return false;
  column0 = first_.column;
  column1 = last_.column;
  row0 = first_.row;
  row1 = last_.row;
  return true;
}

void BoxSheets::ColumnRuns(std::int32_t column, std::int32_t row0, std::int32_t row1,
                           const std::function<void(std::int32_t, std::int32_t)>& run) const {
  if (grid_.Count() == 0 || column < first_.column || column > last_.column) return;
  const std::int32_t a = std::max(row0, first_.row);
  const std::int32_t b = std::min(row1, last_.row);
  if (a <= b) run(a, b);
}

QPainterPath BoxSheets::Area() const {
  QPainterPath path;
  if (grid_.Count() > 0) {
    path.addRect(QRectF(QPointF(first_.West(), first_.South()), QPointF(last_.East(), last_.North())));
  }
  return path;
}

// ---- SheetCanvas ----

SheetCanvas::SheetCanvas(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SheetCanvas"));
  setMouseTracking(true);
  setMinimumSize(200, 150);
  setFocusPolicy(Qt::WheelFocus);
}

void SheetCanvas::SetSheets(std::shared_ptr<const PictureSheets> sheets) {
  sheets_ = std::move(sheets);
  outline_ = {};
  levels_.clear();
  shown_outline_.reset();
  if (sheets_) {
    const QPainterPath area = sheets_->Area();
    outline_.points.reserve(static_cast<std::size_t>(area.elementCount()));
    for (int i = 0; i < area.elementCount(); ++i) {
      const QPainterPath::Element e = area.elementAt(i);
      if (e.isMoveTo()) outline_.starts.push_back(outline_.points.size());
      outline_.points.emplace_back(e.x, e.y);
    }
    outline_.starts.push_back(outline_.points.size());
  }
  if (sheets_ && !frame::SheetSize(sheets_->Scale(), sheet_width_, sheet_height_)) sheet_width_ = sheet_height_ = 1;
  fitted_ = false;
  FitToView();
}

double SheetCanvas::ClampZoom(double pixels_per_unit) const {
  return std::clamp(pixels_per_unit, kMinPixelsPerUnit, kMaxPixelsPerUnit);
}

void SheetCanvas::SetView(QPointF centre, double pixels_per_unit) {
  centre_ = centre;
  pixels_per_unit_ = ClampZoom(pixels_per_unit);
  ViewChanged();
}

void SheetCanvas::ViewChanged() {
  update();
  // The status line follows the view: the sheet now under the pointer, or
  // at the middle while the pointer is elsewhere.
  emit PointerMoved(DescribeAt(pointer_ ? *pointer_ : QPointF(width() / 2.0, height() / 2.0)));
}

void SheetCanvas::FitToView() { FitToView(size()); }

void SheetCanvas::FitToView(QSize size) {
  fitted_ = true;
  QRectF extent = sheets_ ? sheets_->Area().boundingRect() : QRectF();
  std::int32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  if (sheets_ && sheets_->Extent(c0, c1, r0, r1)) {
    const QRectF cells(QPointF(double(c0) * sheet_width_, double(r0) * sheet_height_),
                       QPointF(double(c1 + 1) * sheet_width_, double(r1 + 1) * sheet_height_));
    extent = extent.isEmpty() ? cells : extent.united(cells);
  }
  if (extent.isEmpty()) extent = QRectF(0, 0, frame::kSeriesEast, frame::kSeriesNorth);
  const double usable = 1.0 - 2 * kFitMargin;
  const double across = CosineOfLatitude(extent.center().y());
  const double k =
      std::min(size.width() * usable / (extent.width() * across), size.height() * usable / extent.height());
  SetView(extent.center(), k);
}

void SheetCanvas::ZoomAbout(QPointF anchor, double factor) {
  const QPointF before = ToUnits(anchor, size());
  pixels_per_unit_ = ClampZoom(pixels_per_unit_ * factor);
  // The centre that keeps `before` under the anchor: its latitude first,
  // then its longitude at that latitude's scale.
  centre_.setY(before.y() + (anchor.y() - size().height() / 2.0) / pixels_per_unit_);
  centre_.setX(before.x() - (anchor.x() - size().width() / 2.0) / XPixelsPerUnit());
  fitted_ = false;
  ViewChanged();
}

void SheetCanvas::PanBy(QPointF pixels) {
  centre_ += QPointF(-pixels.x() / XPixelsPerUnit(), pixels.y() / pixels_per_unit_);
  fitted_ = false;
  ViewChanged();
}

QPointF SheetCanvas::ToUnits(QPointF pixel, QSize size) const {
  return {centre_.x() + (pixel.x() - size.width() / 2.0) / XPixelsPerUnit(),
          centre_.y() - (pixel.y() - size.height() / 2.0) / pixels_per_unit_};
}

QPointF SheetCanvas::ToPixel(QPointF units, QSize size) const {
  return {size.width() / 2.0 + (units.x() - centre_.x()) * XPixelsPerUnit(),
          size.height() / 2.0 - (units.y() - centre_.y()) * pixels_per_unit_};
}

void SheetCanvas::Paint(QPainter& painter, QSize size) {
  record_ = {};
  painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  if (!sheets_) return;
  const double k = pixels_per_unit_, kx = XPixelsPerUnit();
  const double w = sheet_width_, h = sheet_height_;
  const QPainterPath& area = OutlineInView(size);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kAreaFill);
  painter.drawPath(area);

  auto draw_area_line = [&] {
    // A smooth line where the outline is short; a long one (a digitised
    // boundary of many thousand vertices in view) drawn without smoothing,
    // which costs a tenth.
    painter.setRenderHint(QPainter::Antialiasing, area.elementCount() <= kMaxSmoothOutline);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kAreaLine, 1.5));
    painter.drawPath(area);
  };
  std::int32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  if (!sheets_->Extent(c0, c1, r0, r1)) return draw_area_line();
  // The columns and rows in view.
  const QPointF south_west = ToUnits(QPointF(0, size.height()), size);
  const QPointF north_east = ToUnits(QPointF(size.width(), 0), size);
  const std::int64_t vc0 = std::max<std::int64_t>(c0, FloorDiv(south_west.x(), sheet_width_));
  const std::int64_t vc1 = std::min<std::int64_t>(c1, FloorDiv(north_east.x(), sheet_width_));
  const std::int64_t vr0 = std::max<std::int64_t>(r0, FloorDiv(south_west.y(), sheet_height_));
  const std::int64_t vr1 = std::min<std::int64_t>(r1, FloorDiv(north_east.y(), sheet_height_));
  if (vc0 > vc1 || vr0 > vr1) return draw_area_line();
  const auto row0 = static_cast<std::int32_t>(vr0), row1 = static_cast<std::int32_t>(vr1);
  auto x_of = [&](double units) { return size.width() / 2.0 + (units - centre_.x()) * kx; };
  auto y_of = [&](double units) { return size.height() / 2.0 - (units - centre_.y()) * k; };
  const double pw = w * kx, ph = h * k;

  // The tint: one slice per column in view, or per pixel column where the
  // columns are narrower than a pixel (the column under the pixel's middle
  // stands for it). Neighbouring slices with the same runs fill as one.
  using Runs = std::vector<std::pair<std::int32_t, std::int32_t>>;
  Runs runs, pending_runs;
  double pending_x0 = 0, pending_x1 = 0;
  painter.setBrush(kSheetTint);
  auto flush = [&] {
    for (const auto& [a, b] : pending_runs) {
      const double top = y_of(double(b + 1) * h), bottom = y_of(double(a) * h);
      painter.drawRect(QRectF(pending_x0, top, std::max(pending_x1 - pending_x0, 1.0), std::max(bottom - top, 1.0)));
    }
    pending_runs.clear();
  };
  auto slice = [&](std::int32_t column, double x0, double x1) {
    runs.clear();
    sheets_->ColumnRuns(column, row0, row1, [&](std::int32_t a, std::int32_t b) { runs.emplace_back(a, b); });
    if (runs == pending_runs && std::abs(x0 - pending_x1) < 1e-6) {
      pending_x1 = x1;
      return;
    }
    flush();
    pending_runs.swap(runs);
    pending_x0 = x0;
    pending_x1 = x1;
  };
  if (pw < 1.0) {
    record_.tinted_only = true;
    const int px0 = std::max(0, static_cast<int>(std::floor(x_of(double(vc0) * w))));
    const int px1 = std::min(size.width(), static_cast<int>(std::ceil(x_of(double(vc1 + 1) * w))));
    for (int px = px0; px < px1; ++px) {
      const std::int64_t column = FloorDiv(ToUnits(QPointF(px + 0.5, 0), size).x(), sheet_width_);
      if (column < vc0 || column > vc1) continue;
      slice(static_cast<std::int32_t>(column), px, px + 1);
    }
  } else {
    for (std::int64_t column = vc0; column <= vc1; ++column) {
      slice(static_cast<std::int32_t>(column), x_of(double(column) * w), x_of(double(column + 1) * w));
    }
  }
  flush();

  if (pw >= kMinOutlinePixels && ph >= kMinOutlinePixels) {
    // Outlines: each run's two sides and its row edges.
    std::vector<QLineF> lines;
    for (std::int64_t column = vc0; column <= vc1; ++column) {
      const double x0 = x_of(double(column) * w), x1 = x_of(double(column + 1) * w);
      sheets_->ColumnRuns(static_cast<std::int32_t>(column), row0, row1, [&](std::int32_t a, std::int32_t b) {
        const double top = y_of(double(b + 1) * h), bottom = y_of(double(a) * h);
        lines.emplace_back(x0, top, x0, bottom);
        lines.emplace_back(x1, top, x1, bottom);
        for (std::int32_t r = a; r <= b + 1; ++r) {
          const double y = y_of(double(r) * h);
          lines.emplace_back(x0, y, x1, y);
        }
        record_.outlined += std::int64_t{b} - a + 1;
      });
    }
    painter.setPen(QPen(kSheetLine, 1));
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));

    // Codes, where the sheet is wide and high enough for its code.
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    char code[frame::kMaxSheetCodeLength];
    frame::Sheet probe{sheets_->GetStandard(), sheets_->Scale(), static_cast<std::int32_t>(vc0), row0};
    const int code_width = metrics.horizontalAdvance(
        QString::fromLatin1(code, static_cast<int>(frame::WriteSheetCode(code, probe) - code)));
    if (pw >= code_width + kCodeMargin && ph >= metrics.height() + 2) {
      painter.setRenderHint(QPainter::TextAntialiasing, true);
      painter.setPen(Qt::black);
      for (std::int64_t column = vc0; column <= vc1; ++column) {
        frame::Sheet sheet{sheets_->GetStandard(), sheets_->Scale(), static_cast<std::int32_t>(column), 0};
        const double x0 = x_of(double(column) * w);
        sheets_->ColumnRuns(sheet.column, row0, row1, [&](std::int32_t a, std::int32_t b) {
          for (std::int32_t r = a; r <= b; ++r) {
            sheet.row = r;
            const auto length = static_cast<int>(frame::WriteSheetCode(code, sheet) - code);
            const QRectF cell(x0, y_of(double(r + 1) * h), pw, ph);
            painter.drawText(cell, Qt::AlignCenter, QString::fromLatin1(code, length));
            record_.codes.emplace_back(code, static_cast<std::size_t>(length));
          }
        });
      }
    }
  } else {
    record_.tinted_only = true;
  }
  DrawMillionGrid(painter, size, !record_.tinted_only);
  draw_area_line();
  DrawScaleBar(painter, size);
  DrawLegend(painter, size);
}

// The 1:1,000,000 sheets of the series in view: for orientation in grey
// while the picture's own sheets are too small to outline (with their codes
// where a code fits whole), and as emphasised edges over outlined sheets;
// their longitudes and latitudes along the top and left sides.
void SheetCanvas::DrawMillionGrid(QPainter& painter, QSize size, bool over_sheets) {
  const double k = pixels_per_unit_, kx = XPixelsPerUnit();
  const double mw = kMillionWidth * kx, mh = kMillionHeight * k;
  if (!over_sheets && mw < kMinMillionPixels) return;
  const QPointF south_west = ToUnits(QPointF(0, size.height()), size);
  const QPointF north_east = ToUnits(QPointF(size.width(), 0), size);
  const std::int64_t mc0 = std::max<std::int64_t>(0, FloorDiv(south_west.x(), kMillionWidth));
  const std::int64_t mc1 = std::min<std::int64_t>(29, FloorDiv(north_east.x(), kMillionWidth));
  const std::int64_t mr0 = std::max<std::int64_t>(0, FloorDiv(south_west.y(), kMillionHeight));
  const std::int64_t mr1 = std::min<std::int64_t>(21, FloorDiv(north_east.y(), kMillionHeight));
  if (mc0 > mc1 || mr0 > mr1) return;
  auto x_of = [&](double units) { return size.width() / 2.0 + (units - centre_.x()) * kx; };
  auto y_of = [&](double units) { return size.height() / 2.0 - (units - centre_.y()) * k; };
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(over_sheets ? QPen(kMillionEdge, 2) : QPen(kMillionLine, 1));
  painter.setBrush(Qt::NoBrush);
  QFont font = painter.font();
  font.setPixelSize(11);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  char code[frame::kMaxSheetCodeLength];
  for (std::int64_t c = mc0; c <= mc1; ++c) {
    for (std::int64_t r = mr0; r <= mr1; ++r) {
      const QRectF cell(x_of(double(c) * kMillionWidth), y_of(double(r + 1) * kMillionHeight), mw, mh);
      painter.drawRect(cell);
      if (over_sheets) continue;
      const frame::Sheet million{sheets_->GetStandard(), 1000000, static_cast<std::int32_t>(c),
                                 static_cast<std::int32_t>(r)};
      const auto length = static_cast<int>(frame::WriteSheetCode(code, million) - code);
      const QString text = QString::fromLatin1(code, length);
      // A code only where it fits whole.
      if (metrics.horizontalAdvance(text) + 6 > mw || metrics.height() + 4 > mh) continue;
      painter.setPen(kMillionText);
      painter.drawText(cell.adjusted(3, 2, -3, -2), Qt::AlignLeft | Qt::AlignTop, text);
      painter.setPen(QPen(kMillionLine, 1));
    }
  }
  // The graticule's degrees on the edges of the 1:1,000,000 sheets in view.
  painter.setPen(kGraticuleText);
  const int label_width = metrics.horizontalAdvance(QStringLiteral("180°E")) + 8;
  double last_x = -1e9;
  for (std::int64_t c = mc0; c <= mc1 + 1; ++c) {
    const double x = x_of(double(c) * kMillionWidth);
    if (x < 2 || x > size.width() - label_width || x - last_x < label_width) continue;
    painter.drawText(QPointF(x + 2, metrics.ascent() + 1), QStringLiteral("%1°E").arg(c * 6));
    last_x = x;
  }
  double last_y = 1e9;
  for (std::int64_t r = mr0; r <= mr1 + 1; ++r) {
    const double y = y_of(double(r) * kMillionHeight);
    if (y < metrics.height() * 2 || y > size.height() - 2 || last_y - y < metrics.height() * 2) continue;
    painter.drawText(QPointF(2, y - 2), QStringLiteral("%1°N").arg(r * 4));
    last_y = y;
  }
}

// A scale bar at the bottom right: a round length (1, 2 or 5 times a power
// of ten metres) about a hundred pixels long, at the latitude of the view's
// middle (the same in both directions, as the longitudes are scaled by the
// cosine of the latitude).
void SheetCanvas::DrawScaleBar(QPainter& painter, QSize size) {
  constexpr double kMetresPerDegree = 111'320.0;
  const double metres_per_pixel = kMetresPerDegree / (frame::kUnitsPerDegree * pixels_per_unit_);
  const double target = 100 * metres_per_pixel;
  const double power = std::pow(10.0, std::floor(std::log10(target)));
  double length = power;
  for (const double step : {2.0, 5.0}) {
    if (power * step <= target) length = power * step;
  }
  const double pixels = length / metres_per_pixel;
  const QString text = length >= 1000 ? QStringLiteral("%1 千米").arg(length / 1000) : QStringLiteral("%1 米").arg(length);
  const double right = size.width() - 12, bottom = size.height() - 12;
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(right - pixels, bottom - 4, pixels / 2, 4));
  painter.setBrush(Qt::black);
  painter.drawRect(QRectF(right - pixels / 2, bottom - 4, pixels / 2, 4));
  QFont font = painter.font();
  font.setPixelSize(11);
  painter.setFont(font);
  painter.drawText(QRectF(right - pixels - 40, bottom - 20, pixels + 40, 14), Qt::AlignRight | Qt::AlignBottom, text);
  record_.scale_bar = text;
}

// The legend of the tints at the bottom left.
void SheetCanvas::DrawLegend(QPainter& painter, QSize size) {
  QFont font = painter.font();
  font.setPixelSize(11);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  const struct {
    QString text;
    QColor fill, line;
  } rows[] = {
      {QStringLiteral("范围内的图幅"), kSheetTint, kSheetLine},
      {QStringLiteral("边界（计算范围）"), kAreaFill, kAreaLine},
      {QStringLiteral("1:100万图幅"), Qt::transparent, kMillionEdge},
  };
  constexpr int kRow = 15, kSwatch = 12;
  int width = 0;
  for (const auto& row : rows) width = std::max(width, metrics.horizontalAdvance(row.text));
  const QRectF box(6, size.height() - 6 - 3 * kRow - 6, width + kSwatch + 16, 3 * kRow + 6);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(QColor(160, 160, 160), 1));
  painter.setBrush(QColor(255, 255, 255, 225));
  painter.drawRect(box);
  for (int i = 0; i < 3; ++i) {
    const QRectF swatch(box.left() + 5, box.top() + 4 + i * kRow, kSwatch, kSwatch - 2);
    painter.fillRect(swatch, Qt::white);
    painter.setBrush(rows[i].fill);
    painter.setPen(QPen(rows[i].line, 1));
    painter.drawRect(swatch);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(swatch.right() + 5, swatch.top() + metrics.ascent() - 1), rows[i].text);
  }
  record_.legend = box.toRect();
}

// The outline for a view, at a cost that grows with what shows:
//  - simplified: for each zoom level (a power of two of pixels per unit),
//    once, the outline without the vertices closer than a third of a pixel
//    at that level to the last one kept (the first and last of every subpath
//    are kept): at most two thirds of a pixel at the zoom shown;
//  - clipped: a run of vertices that all lie beyond one side of the view
//    (with a margin for the pen) is drawn as a line from its first to its
//    last vertex through both clamped to a rectangle a little larger than
//    the view. The run and that line lie in the same half-plane outside
//    the view and can be deformed into each other there, so the fill inside
//    the view is unchanged, and so is the stroke;
//  - cached: the path of the last view is reused while centre, zoom and
//    size stay.
const SheetCanvas::Outline& SheetCanvas::OutlineAtLevel(int level) {
  const auto found = levels_.find(level);
  if (found != levels_.end()) return found->second;
  if (levels_.size() >= 12) levels_.clear();
  const double tolerance = 1.0 / (3.0 * std::ldexp(1.0, level));  // units
  Outline simple;
  simple.points.reserve(outline_.points.size() / 4);
  for (std::size_t s = 0; s + 1 < outline_.starts.size(); ++s) {
    const std::size_t first = outline_.starts[s], end = outline_.starts[s + 1];
    simple.starts.push_back(simple.points.size());
    for (std::size_t i = first; i < end; ++i) {
      const QPointF p = outline_.points[i];
      if (i == first || i + 1 == end || std::abs(p.x() - simple.points.back().x()) >= tolerance ||
          std::abs(p.y() - simple.points.back().y()) >= tolerance) {
        simple.points.push_back(p);
      }
    }
  }
  simple.starts.push_back(simple.points.size());
  simple.points.shrink_to_fit();
  return levels_.emplace(level, std::move(simple)).first->second;
}

const QPainterPath& SheetCanvas::OutlineInView(QSize size) {
  if (shown_outline_ && shown_outline_->centre == centre_ && shown_outline_->pixels_per_unit == pixels_per_unit_ &&
      shown_outline_->size == size) {
    return shown_outline_->path;
  }
  constexpr double kMargin = 4;  // pixels beyond the view still drawn
  const double k = pixels_per_unit_, kx = XPixelsPerUnit();
  const Outline& outline = OutlineAtLevel(static_cast<int>(std::floor(std::log2(k))));
  const double x0 = size.width() / 2.0 - centre_.x() * kx, y0 = size.height() / 2.0 + centre_.y() * k;
  const double left = -kMargin, right = size.width() + kMargin, top = -kMargin, bottom = size.height() + kMargin;
  // Which side of the view a pixel lies beyond: 0 inside, else one bit a side.
  const auto side = [&](double x, double y) {
    return (x < left ? 1 : 0) | (x > right ? 2 : 0) | (y < top ? 4 : 0) | (y > bottom ? 8 : 0);
  };
  const auto clamp = [&](QPointF p) {
    return QPointF(std::clamp(p.x(), 2 * left, right - left), std::clamp(p.y(), 2 * top, bottom - top));
  };
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  const std::vector<QPointF>& points = outline.points;
  for (std::size_t s = 0; s + 1 < outline.starts.size(); ++s) {
    const std::size_t first = outline.starts[s], end = outline.starts[s + 1];
    if (first == end) continue;
    QPointF last;
    bool started = false;
    int run_sides = 0;    // the sides the pending run lies beyond, all of them
    QPointF run_end;      // the run's last vertex, not yet drawn
    bool in_run = false;
    const auto add = [&](QPointF p) {
      if (!started) {
        path.moveTo(p);
        started = true;
      } else {
        path.lineTo(p);
      }
      last = p;
    };
    // The run from `last` (its first vertex, drawn) to run_end: through
    // both clamped to a rectangle a little larger than the view, which keeps
    // the line beyond the run's side and short (a line thousands of pixels
    // long costs the smoothing stroker dearly).
    const auto end_run = [&] {
      if (run_end != last) {
        const QPointF a = clamp(last), b = clamp(run_end);
        if (a != last) add(a);
        if (b != a) add(b);
        if (run_end != b) add(run_end);
      }
      in_run = false;
    };
    for (std::size_t i = first; i < end; ++i) {
      const QPointF p(x0 + points[i].x() * kx, y0 - points[i].y() * k);
      const int here = side(p.x(), p.y());
      if (in_run) {
        if ((here & run_sides) != 0) {
          // Still beyond a side the whole run lies beyond.
          run_sides &= here;
          run_end = p;
          continue;
        }
        end_run();
      }
      if (here != 0 && started) {
        // A run beyond the view starts at the vertex after this one; this
        // one is drawn as it is.
        in_run = true;
        run_sides = here;
        add(p);
        run_end = p;
        continue;
      }
      add(p);
    }
    if (in_run) end_run();
  }
  shown_outline_ = ShownOutline{centre_, pixels_per_unit_, size, std::move(path)};
  return shown_outline_->path;
}

QImage SheetCanvas::Render(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  Paint(painter, size);
  return image;
}

std::optional<frame::Sheet> SheetCanvas::SheetAtPixel(QPointF pixel) const {
  if (!sheets_) return std::nullopt;
  const QPointF units = ToUnits(pixel, size());
  // The point read by the toolkit's one rule for coordinates.
  const auto point = frame::SeriesPoint(units.x() / frame::kUnitsPerDegree, units.y() / frame::kUnitsPerDegree);
  if (!point) return std::nullopt;
  return frame::SheetAt(sheets_->Scale(), sheets_->GetStandard(), point->longitude, point->latitude);
}

QString SheetCanvas::DescribeAt(QPointF pixel) const {
  const QPointF units = ToUnits(pixel, size());
  const auto lon = static_cast<std::int32_t>(std::clamp(std::floor(units.x()), -1e9, 1e9));
  const auto lat = static_cast<std::int32_t>(std::clamp(std::floor(units.y()), -1e9, 1e9));
  const QString where = QStringLiteral("经度 %1，纬度 %2").arg(Dms(lon), Dms(lat));
  if (!sheets_) return where;
  const auto sheet = SheetAtPixel(pixel);
  if (!sheet) return where + QStringLiteral("（图幅系列之外）");
  bool held = false;
  sheets_->ColumnRuns(sheet->column, sheet->row, sheet->row, [&](std::int32_t, std::int32_t) { held = true; });
  return QStringLiteral("%1　西 %2　东 %3　南 %4　北 %5%6　|　%7")
      .arg(QString::fromStdString(frame::SheetCode(*sheet)), Dms(sheet->West()), Dms(sheet->East()),
           Dms(sheet->South()), Dms(sheet->North()), held ? QString() : QStringLiteral("（不在范围内）"), where);
}

void SheetCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint(painter, size());
}

void SheetCanvas::wheelEvent(QWheelEvent* event) {
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) ZoomAbout(event->position(), std::pow(kWheelZoom, steps));
  event->accept();
}

void SheetCanvas::keyPressEvent(QKeyEvent* event) {
  const QPointF middle(width() / 2.0, height() / 2.0);
  constexpr double kStep = 60;  // pixels an arrow key moves the picture
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: ZoomAbout(middle, kWheelZoom); break;
    case Qt::Key_Minus: ZoomAbout(middle, 1 / kWheelZoom); break;
    case Qt::Key_Left: PanBy(QPointF(kStep, 0)); break;
    case Qt::Key_Right: PanBy(QPointF(-kStep, 0)); break;
    case Qt::Key_Up: PanBy(QPointF(0, kStep)); break;
    case Qt::Key_Down: PanBy(QPointF(0, -kStep)); break;
    case Qt::Key_Home: FitToView(); break;
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
}

void SheetCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging_ = true;
    drag_from_ = event->position();
    pressed_at_ = event->position();
    setCursor(Qt::ClosedHandCursor);
  }
}

void SheetCanvas::mouseMoveEvent(QMouseEvent* event) {
  pointer_ = event->position();
  if (dragging_) {
    const QPointF from = drag_from_;
    drag_from_ = event->position();
    PanBy(event->position() - from);
    return;
  }
  emit PointerMoved(DescribeAt(event->position()));
}

void SheetCanvas::leaveEvent(QEvent*) { pointer_.reset(); }

void SheetCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && dragging_) {
    dragging_ = false;
    unsetCursor();
    // A click, not a drag: the sheet under the pointer.
    const QPointF moved = event->position() - pressed_at_;
    if (std::abs(moved.x()) + std::abs(moved.y()) < kClickSlop) {
      if (const auto sheet = SheetAtPixel(event->position())) emit SheetClicked(QString::fromStdString(frame::SheetCode(*sheet)));
    }
  }
}

void SheetCanvas::resizeEvent(QResizeEvent*) {
  // A picture still fitted follows the window's size.
  if (fitted_) FitToView();
}

// ---- SheetPicture ----

SheetPicture::SheetPicture(std::shared_ptr<const PictureSheets> sheets, const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("SheetPicture"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* tools = new QHBoxLayout;
  auto* fit = new QPushButton(QStringLiteral("适合窗口"), this);
  fit->setObjectName(QStringLiteral("ButtonPicture_Fit"));
  auto* png = new QPushButton(QStringLiteral("导出 PNG…"), this);
  png->setObjectName(QStringLiteral("ButtonPicture_Png"));
  auto* svg = new QPushButton(QStringLiteral("导出 SVG…"), this);
  svg->setObjectName(QStringLiteral("ButtonPicture_Svg"));
  const QString about =
      sheets ? QStringLiteral("1:%1 %2，%3 幅")
                   .arg(sheets->Scale())
                   .arg(sheets->GetStandard() == frame::Standard::New ? QStringLiteral("新分幅标准")
                                                                      : QStringLiteral("旧分幅标准"))
                   .arg(sheets->Count())
             : QString();
  auto* info = new QLabel(about, this);
  info->setObjectName(QStringLiteral("LabelPicture_Info"));
  tools->addWidget(fit);
  tools->addWidget(png);
  tools->addWidget(svg);
  tools->addSpacing(12);
  tools->addWidget(info, 1);
  layout->addLayout(tools);
  canvas_ = new SheetCanvas(this);
  layout->addWidget(canvas_, 1);
  status_ = new QLabel(QStringLiteral("滚轮或 +/- 缩放，拖动或方向键平移，Home 适合窗口"), this);
  status_->setObjectName(QStringLiteral("LabelPicture_Status"));
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(status_);
  resize(820, 620);
  canvas_->SetSheets(std::move(sheets));

  connect(fit, &QPushButton::clicked, canvas_, qOverload<>(&SheetCanvas::FitToView));
  connect(png, &QPushButton::clicked, this, [this] { ExportWithDialog(false); });
  connect(svg, &QPushButton::clicked, this, [this] { ExportWithDialog(true); });
  connect(canvas_, &SheetCanvas::PointerMoved, status_, &QLabel::setText);
  connect(canvas_, &SheetCanvas::SheetClicked, this, &SheetPicture::SheetChosen);
  fit->setToolTip(QStringLiteral("显示全部范围（Home）"));
  png->setToolTip(QStringLiteral("把当前画面导出为 PNG 图片"));
  svg->setToolTip(QStringLiteral("把当前画面导出为 SVG 矢量图"));
  canvas_->setToolTip(QStringLiteral("滚轮缩放，拖动平移；点击图幅在“单幅”中打开它"));
}

QString SheetPicture::Status() const { return status_->text(); }

bool SheetPicture::Export(const QString& file, QString* why) {
  const QSize size = canvas_->size();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (file.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(windowTitle());
    QPainter painter(&generator);
    canvas_->Paint(painter, size);
  } else if (!canvas_->Render(size).save(&buffer, "PNG")) {
    if (why) *why = QStringLiteral("无法生成 PNG 图片");
    return false;
  }
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
    if (why) *why = QStringLiteral("无法写入 %1：%2").arg(file, out.errorString());
    return false;
  }
  return true;
}

void SheetPicture::ExportWithDialog(bool svg) {
  // The folder of the last export, while the program runs.
  static QString last_folder;
  const QString suffix = svg ? QStringLiteral(".svg") : QStringLiteral(".png");
  SaveFileDialog dialog(this, QStringLiteral("导出图片"), [suffix](const QString& typed, const QString&) {
    return typed.endsWith(suffix, Qt::CaseInsensitive) ? typed : typed + suffix;
  });
  dialog.setObjectName(QStringLiteral("PictureSaveDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(svg ? QStringLiteral("SVG 图形 (*.svg)") : QStringLiteral("PNG 图片 (*.png)"));
  dialog.setDefaultSuffix(suffix.mid(1));
  dialog.setWindowModality(Qt::ApplicationModal);
  if (!last_folder.isEmpty()) dialog.setDirectory(last_folder);
  if (dialog.exec() != QDialog::Accepted || dialog.ChosenFile().isEmpty()) return;
  const QString file = dialog.ChosenFile();
  last_folder = QFileInfo(file).absolutePath();
  QString why;
  if (!Export(file, &why)) status_->setText(why);
  else status_->setText(QStringLiteral("已导出：%1").arg(file));
}
