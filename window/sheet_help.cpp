/*
 * Builds the help as one rich-text string and shows it in a box made anew for each call, which
 * runs its own event loop until closed.
 */
#include "window/sheet_help.h"

#include <QMessageBox>

QString SheetTabHelpText() {
  return QStringLiteral(
      "<p><b>单幅</b>：输入一个图幅编码（新标准如 K49H192097、J50K03600217，旧标准如 J-50-24-(1)，"
      "1:100万至1:500），显示它的比例尺、四边经纬度、另一标准的编码、所属的各级大比例尺图幅，"
      "以及接合表（本图幅居中，周围为八个相邻图幅）。点击任一编码即转到该图幅；"
      "全角字符和首尾空格可以直接输入或粘贴。编码无效时，页面上说明原因。</p>"
      "<p><b>按范围</b>：选择调查区边界的矢量文件（Shapefile、GeoPackage、GeoJSON、KML、DXF 等），"
      "必要时选择图层、填写筛选条件，图层没有坐标系时在“坐标系”中指定；输入比例尺（5000、1:5000 或 1:5万）"
      "和标准，按“计算”（或 Enter）列出与边界相交的所有图幅。勾选“含相接图幅”时，只与边界共边或共角的图幅也算在内。"
      "“保存”把列表写为文本、CSV 或图层文件；“图示”在图上显示边界和图幅，点击图幅即在“单幅”中打开它。"
      "修改文件、比例尺或标准后，列表过期，须重新计算才能保存。</p>"
      "<p>坐标按工具包的统一规则读取：与 1/8 秒的整数倍相差不到 1e-9 度的值即取该倍数，其余向下取整。</p>");
}

void ShowSheetTabHelp(QWidget* parent) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("接图表 说明"), SheetTabHelpText(), QMessageBox::Ok,
                  parent);
  // Set before exec, which blocks, so the name is there while the box is open.
  box.setObjectName(QString::fromLatin1(kSheetHelpName));
  // Fixes the format instead of leaving Qt to detect it.
  box.setTextFormat(Qt::RichText);
  box.exec();
}
