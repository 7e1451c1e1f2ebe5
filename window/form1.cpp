#include "window/form1.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QLabel>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QPalette>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QTabBar>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ui_form1.h"
#include "calculator/code_batch.h"
#include "window/error_box.h"
#include "calculator/frame_list_file.h"
#include "window/frame_list_model.h"
#include "window/gbk.h"
#include "layers/gis_export.h"
#include "window/long_task.h"
#include "window/save_dialog.h"
#include "calculator/pages.h"
#include "calculator/range_batch.h"

// The program's icon lives in the library's resources, which a static
// library must register itself.
static void InitResources() { Q_INIT_RESOURCE(velmorin); }

namespace {

// The Song typeface of the form; where it is missing, the nearest Song-style
// CJK face, so that Chinese text never shows as boxes.
QFont SongFont(int pixels) {
  QFont font;
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                    QStringLiteral("Noto Serif CJK SC"),
                    QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Sans CJK SC")});
  font.setPixelSize(pixels);
  return font;
}

// The form is laid out for the Song face, whose Latin letters are half as
// wide as its Chinese ones and whose lines are as high as its characters.
// Where another face stands in, these keep the layout: narrower tab and
// check box paddings (so the five tabs and the captions fit), and memo
// lines 13 pixels apart (so a memo shows all its lines without scroll bars).
constexpr int kMemoLineHeight = 13;
constexpr int kCheckBoxStretch = 97;

class FormStyle final : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    switch (metric) {
      case PM_TabBarTabHSpace: return 12;
      case PM_CheckBoxLabelSpacing: return 4;
      default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
  }
};

// Column widths of the two reference tables.
constexpr int kColumnWidths[] = {160, 80, 80, 150};

// Only the first column of a reference table is edited in place.
class NoEditDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override {
    return nullptr;
  }
};

std::filesystem::path ToPath(const QString& file) {
  return std::filesystem::path(QFile::encodeName(file).toStdString());
}

QString FromPath(const std::filesystem::path& path) { return QFile::decodeName(QByteArray(path.c_str())); }

// The dialogs' one text type.
const QString kTextFilter = QStringLiteral("Text File(*.txt)");

// The extension (without its dot) a typed name without one gets under the
// file type `filter`: the layer format's, else "txt".
QString SuffixForFilter(const QString& filter) {
  const auto format = LayerFormatForFilter(filter.toStdString());
  if (!format) return QStringLiteral("txt");
  const std::string_view extension = LayerDefaultExtension(*format).substr(1);
  return QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size()));
}

// The window's file dialog: the toolkit's own (not the desktop's), which in
// save mode also refuses a file in a folder that does not exist and writes
// exactly the typed name (window/save_dialog.h). A typed name without an
// extension gets the chosen type's; while the dialog offers the layer types,
// the file is the layer's file itself (its extension added where the chosen
// type needs it), so that the question before replacing a file asks about
// that file.
class TextFileDialog final : public SaveFileDialog {
 public:
  TextFileDialog(QWidget* parent, const QString& title)
      : SaveFileDialog(parent, title, [this](const QString& typed, const QString& filter) {
          return Target(typed, filter);
        }) {}

  void SetLayerTypes(bool layers) { layer_types_ = layers; }

 private:
  QString Target(const QString& typed, const QString& filter) const {
    QString file = typed;
    if (!QFileInfo(file).fileName().contains(QLatin1Char('.'))) file += QLatin1Char('.') + SuffixForFilter(filter);
    if (!layer_types_) return file;
    const std::filesystem::path chosen = ToPath(file);
    if (const auto format = ChooseLayerFormat(filter.toStdString(), chosen)) {
      return FromPath(WithLayerExtension(chosen, *format));
    }
    return file;
  }

  bool layer_types_ = false;
};

QFileDialog* MakeTextFileDialog(QWidget* parent, const char* name, const QString& title, bool save) {
  auto* dialog = new TextFileDialog(parent, title);
  dialog->setObjectName(QString::fromLatin1(name));
  dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog->setNameFilter(kTextFilter);
  dialog->setDefaultSuffix(QStringLiteral("txt"));
  dialog->setWindowModality(Qt::ApplicationModal);
  return dialog;
}

frame::Standard StandardOf(const QCheckBox* new_standard) {
  return new_standard->isChecked() ? frame::Standard::New : frame::Standard::Old;
}

// The captions of the two degree toggles after a click.
const QString kDegreeCaption = QStringLiteral("按度输入，如123.4521");
const QString kDmsCaption = QStringLiteral("按度分秒输入，如123/34/56");

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()), frame_list_(new FrameListModel(this)) {
  InitResources();
  ui_->setupUi(this);
  setWindowIcon(QIcon(QStringLiteral(":/velmorin/velmorin.png")));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(427, 330);
  move(245, 162);

  ui_->PageControl1->setFont(SongFont(12));
  ui_->PageControl1->setCurrentIndex(0);
  auto* style = new FormStyle;
  style->setParent(this);
  ui_->PageControl1->tabBar()->setStyle(style);
  for (QCheckBox* box : {ui_->CheckBoxCode_Degree, ui_->CheckBox_NewFrame, ui_->CheckBoxRange_MapFrame,
                         ui_->CheckBoxFrame_Degree, ui_->CheckBoxCount_NewFrame}) {
    box->setStyle(style);
    QFont font = SongFont(12);
    font.setStretch(kCheckBoxStretch);
    box->setFont(font);
  }
  for (QTextEdit* memo : {ui_->Memo1, ui_->Memo2, ui_->MemoFrame_Code}) {
    memo->document()->setDocumentMargin(2);
    QTextCursor all(memo->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat lines;
    lines.setLineHeight(kMemoLineHeight, QTextBlockFormat::FixedHeight);
    all.mergeBlockFormat(lines);
  }
  // A label is sized to its text: where the stand-in face is wider than the
  // Song face, it grows to the right so that nothing is cut.
  for (QLabel* label : findChildren<QLabel*>()) {
    const int width = label->sizeHint().width();
    if (width > label->width()) label->resize(width, label->height());
  }
  for (QTreeWidget* table : {ui_->ListView1, ui_->ListView2}) {
    table->setFont(SongFont(15));
    for (int column = 0; column < 4; ++column) table->header()->resizeSection(column, kColumnWidths[column]);
    for (int column = 1; column < 4; ++column) table->setItemDelegateForColumn(column, new NoEditDelegate(table));
  }
  ui_->ListBox_Count->setModel(frame_list_);
  // The diagrams' boxes: a black border round a white fill.
  for (QFrame* box : findChildren<QFrame*>(QRegularExpression(QStringLiteral("^Shape\\d+$")))) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    box->setPalette(palette);
  }

  OpenDialog1 = MakeTextFileDialog(this, "OpenDialog1", QStringLiteral("打开"), false);
  SaveDialog1 = MakeTextFileDialog(this, "SaveDialog1", QStringLiteral("保存为"), true);
  open_last_ = save_last_ = QStringLiteral("*.txt");

  connect(ui_->ButtonCode_Calc, &QPushButton::clicked, this, &TForm1::ButtonCode_CalcClick);
  connect(ui_->ButtonCodeFile_Calc, &QPushButton::clicked, this, &TForm1::ButtonCodeFile_CalcClick);
  connect(ui_->CheckBoxCode_Degree, &QCheckBox::clicked, this, &TForm1::CheckBoxCode_DegreeClick);
  connect(ui_->ButtonRange_Calc, &QPushButton::clicked, this, &TForm1::ButtonRange_CalcClick);
  connect(ui_->ButtonFrameFile_Calc, &QPushButton::clicked, this, &TForm1::ButtonFrameFile_CalcClick);
  connect(ui_->ButtonFrame_Calc, &QPushButton::clicked, this, &TForm1::ButtonFrame_CalcClick);
  connect(ui_->CheckBoxFrame_Degree, &QCheckBox::clicked, this, &TForm1::CheckBoxFrame_DegreeClick);
  connect(ui_->Button_Save, &QPushButton::clicked, this, &TForm1::Button_SaveClick);
}

TForm1::~TForm1() = default;

std::optional<std::filesystem::path> TForm1::RunDialog(QFileDialog& dialog, QString& last) {
  dialog.selectFile(last);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The dialog reports the file typed (the one it asked about before a
  // replacement), not its list's selection.
  const auto* chooser = dynamic_cast<const SaveFileDialog*>(&dialog);
  const QStringList files = chooser != nullptr && !chooser->ChosenFile().isEmpty()
                                ? QStringList{chooser->ChosenFile()}
                                : dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  last = files.first();
  return ToPath(files.first());
}

void TForm1::OfferSaveTypes(bool layers) {
  QStringList filters{kTextFilter};
  QString selected = kTextFilter;
  if (layers) {
    const auto offered = LayerFormatForPath(ToPath(save_last_));
    for (const std::string& filter : LayerFileFilters()) {
      filters << QString::fromStdString(filter);
      if (offered && LayerFormatForFilter(filter) == offered) selected = filters.back();
    }
  }
  static_cast<TextFileDialog*>(SaveDialog1)->SetLayerTypes(layers);
  SaveDialog1->setNameFilters(filters);
  SaveDialog1->selectNameFilter(selected);
  SaveDialog1->setDefaultSuffix(SuffixForFilter(selected));
}

void TForm1::ButtonCode_CalcClick() {
  RunGuarded(this, [this] {
    const std::string code =
        ComputeFrameCode(ToGbk(ui_->EditCode_Scale->text()), ToGbk(ui_->EditCode_Longitude->text()),
                         ToGbk(ui_->EditCode_Latitude->text()), ui_->CheckBoxCode_Degree->isChecked(),
                         StandardOf(ui_->CheckBox_NewFrame));
    ui_->EditCode_Code->setText(FromGbk(code));
  });
}

void TForm1::RunBatchCommand(const QString& title, frame::Standard standard, BatchCommand batch) {
  RunGuarded(this, [&] {
    const auto input = RunDialog(*OpenDialog1, open_last_);
    if (!input) return;
    OfferSaveTypes(false);
    const auto result = RunDialog(*SaveDialog1, save_last_);
    if (!result) return;
    RunLongTask(this, title, [&](Progress* progress) { return batch(*input, *result, standard, progress); });
  });
}

void TForm1::ButtonCodeFile_CalcClick() {
  RunBatchCommand(QStringLiteral("正在计算图幅编码..."), StandardOf(ui_->CheckBox_NewFrame), &RunCodeBatch);
}

void TForm1::CheckBoxCode_DegreeClick() {
  RunGuarded(this, [this] {
    ui_->CheckBoxCode_Degree->setText(ui_->CheckBoxCode_Degree->isChecked() ? kDegreeCaption : kDmsCaption);
  });
}

void TForm1::ButtonRange_CalcClick() {
  RunGuarded(this, [this] {
    const RangeTexts texts =
        ComputeFrameRange(ToGbk(ui_->EditRange_Code->text()), StandardOf(ui_->CheckBoxRange_MapFrame));
    ui_->EditRange_Scale->setText(FromGbk(texts.scale));
    ui_->EditRange_Long1->setText(FromGbk(texts.long1));
    ui_->EditRange_Long2->setText(FromGbk(texts.long2));
    ui_->EditRange_Lat1->setText(FromGbk(texts.lat1));
    ui_->EditRange_Lat2->setText(FromGbk(texts.lat2));
  });
}

void TForm1::ButtonFrameFile_CalcClick() {
  RunBatchCommand(QStringLiteral("正在计算图幅范围..."), StandardOf(ui_->CheckBoxRange_MapFrame), &RunRangeBatch);
}

void TForm1::ButtonFrame_CalcClick() {
  RunGuarded(this, [this] {
    const frame::FrameGrid grid = ComputeFrameGrid(
        ToGbk(ui_->EditFrame_Scale->text()), ToGbk(ui_->EditFrame_Long1->text()),
        ToGbk(ui_->EditFrame_Long2->text()), ToGbk(ui_->EditFrame_lat1->text()),
        ToGbk(ui_->EditFrame_Lat2->text()), ui_->CheckBoxFrame_Degree->isChecked(),
        StandardOf(ui_->CheckBoxCount_NewFrame));
    ui_->EditFrame_Count->setText(QString::number(grid.Count()));
    frame_list_->SetGrid(grid);
    // The list holds at most FrameListModel::kMaxLines lines; the count
    // field shows the full count and the list the lines it could take.
    if (grid.Lines() > FrameListModel::kMaxLines) throw std::runtime_error("Unable to insert a line");
  });
}

void TForm1::CheckBoxFrame_DegreeClick() {
  RunGuarded(this, [this] {
    ui_->CheckBoxFrame_Degree->setText(ui_->CheckBoxFrame_Degree->isChecked() ? kDegreeCaption : kDmsCaption);
  });
}

void TForm1::Button_SaveClick() {
  RunGuarded(this, [this] {
    OfferSaveTypes(true);
    const auto file = RunDialog(*SaveDialog1, save_last_);
    const QString filter = SaveDialog1->selectedNameFilter();
    // The dialog is shared with the batch commands, which offer the text
    // type alone.
    OfferSaveTypes(false);
    if (!file) return;
    const frame::FrameGrid grid = frame_list_->Grid();
    const auto format = ChooseLayerFormat(filter.toStdString(), *file);
    RunLongTask(this, QStringLiteral("正在保存..."), [&](Progress* progress) {
      return format ? SaveFrameLayer(grid, WithLayerExtension(*file, *format), *format, progress)
                    : SaveFrameList(grid, *file, progress);
    }, ProgressUnit::Frames);
  });
}
