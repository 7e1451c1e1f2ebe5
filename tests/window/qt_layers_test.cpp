// The count page's save command writing GIS layers through the real save
// dialog: each layer type picked in the dialog's type list, the extension it
// gives a bare name, the layer read back with OGR; the text type unchanged;
// the batch commands still offered the text type alone; the question before
// replacing a layer; Cancel during a long export; a layer GDAL cannot write
// in the error box.
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QComboBox>
#include <QFileDialog>
#include <QtTest>
#include <algorithm>
#include <string>
#include <vector>

#include "qt_test_support.h"
#include "window/frame_list_model.h"

using namespace qt_test;
namespace fs = std::filesystem;

namespace {

const QString kTextType = QStringLiteral("Text File(*.txt)");
const QStringList kSaveTypes{kTextType, QStringLiteral("GeoPackage (*.gpkg)"),
                             QStringLiteral("ESRI Shapefile (*.shp)"), QStringLiteral("GeoJSON (*.geojson)"),
                             QStringLiteral("KML (*.kml)"), QStringLiteral("FlatGeobuf (*.fgb)")};

// The four old-standard 1:10000 frames from 116 to 116/7/30 east and 40 to
// 40/5/0 north.
const CountBox kOldBox{"10000", "116/0/0", "116/7/30", "40/0/0", "40/5/0", false, false};

// The saved list of kFourFrameBox.
std::string NewLines() { return ReadDataFile("list_new_5000.txt"); }

// The list's lines as the text file holds them, and the codes in them.
std::string ListText(const TForm1& form) {
  std::string text;
  for (int row = 0; row < form.FrameList().rowCount(); ++row) text += form.FrameList().LineBytes(row) + "\r\n";
  return text;
}
std::vector<std::string> ListCodes(const TForm1& form) {
  std::vector<std::string> codes;
  for (int row = 0; row < form.FrameList().rowCount(); ++row) {
    const std::string line = form.FrameList().LineBytes(row);
    const std::size_t start = line.find(": ") + 2;
    codes.push_back(line.substr(start, line.find(',') - start));
  }
  return codes;
}

// What the script saw of the save dialog's type list when it came up.
struct SeenTypes {
  QStringList types;
  QString selected;
  QString offered;
};

// A save dialog step: records its types, picks type `index` the way a user
// does (the keyboard on the type list, which moves one entry per key),
// types `path` and accepts. A dialog without the type list or the name
// field is recorded in the script's `unexpected` and rejected.
ModalScript& PickType(ModalScript& script, int index, const fs::path& path, SeenTypes& seen) {
  const QString file = QString::fromStdString(path.string());
  return script.Then(QStringLiteral("SaveDialog1"), [&script, index, file, &seen](QWidget* w) {
    auto* dialog = static_cast<QFileDialog*>(w);
    auto* combo = w->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (combo == nullptr || edit == nullptr) {
      script.unexpected << QStringLiteral("SaveDialog1: no type list or file name field to save ") + file;
      dialog->reject();
      return;
    }
    for (int i = 0; i < combo->count(); ++i) seen.types << combo->itemText(i);
    seen.selected = dialog->selectedNameFilter();
    seen.offered = edit->text();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(combo, Qt::Key_Down);
    // Back in the name field, which then takes the name in place of the
    // file selected in the list.
    edit->setFocus();
    edit->setText(file);
    static_cast<QDialog*>(dialog)->accept();
  });
}

// The codes of a layer's features, in their order; the code is the
// placemark's name in KML. Empty if OGR cannot open the file.
std::vector<std::string> LayerCodes(const fs::path& path, int& layers) {
  std::vector<std::string> codes;
  layers = 0;
  GDALDataset* dataset = GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY);
  if (dataset == nullptr) return codes;
  layers = dataset->GetLayerCount();
  if (layers > 0) {
    OGRLayer* layer = dataset->GetLayer(0);
    const char* field = path.extension() == ".kml" || path.extension() == ".KML" ? "Name" : "code";
    for (auto& feature : *layer) codes.emplace_back(feature->GetFieldAsString(field));
  }
  GDALClose(dataset);
  return codes;
}

}  // namespace

class LayersTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GDALAllRegister(); }

  void types_in_the_save_dialog_data() {
    QTest::addColumn<bool>("new_box");
    QTest::addColumn<int>("type");        // index in the dialog's type list
    QTest::addColumn<QString>("typed");   // the name typed
    QTest::addColumn<QStringList>("files");  // what the folder then holds; the first is the saved file
    const QStringList shapefile{"frames.shp", "frames.shx", "frames.dbf", "frames.prj", "frames.cpg"};
    for (const bool new_box : {true, false}) {
      const char* box = new_box ? "new 1:5000" : "old 1:10000";
      QTest::addRow("%s, text", box) << new_box << 0 << "frames" << QStringList{"frames.txt"};
      QTest::addRow("%s, GeoPackage", box) << new_box << 1 << "frames" << QStringList{"frames.gpkg"};
      QTest::addRow("%s, Shapefile", box) << new_box << 2 << "frames" << shapefile;
      QTest::addRow("%s, GeoJSON", box) << new_box << 3 << "frames" << QStringList{"frames.geojson"};
      QTest::addRow("%s, KML", box) << new_box << 4 << "frames" << QStringList{"frames.kml"};
    }
    // A typed layer extension decides whatever type is chosen; a typed
    // extension that names no layer keeps it and gets the type's.
    QTest::newRow("text type, name typed as .KML") << true << 0 << "typed.KML" << QStringList{"typed.KML"};
    QTest::newRow("GeoPackage, name typed as .kml") << true << 1 << "typed.kml" << QStringList{"typed.kml"};
    QTest::newRow("GeoPackage, name typed as .txt") << true << 1 << "frames.txt" << QStringList{"frames.txt.gpkg"};
  }

  // The save dialog offers the text type first and selected, then the four
  // layer types; the type picked gives a bare name its extension and decides
  // the file written: the list's text byte for byte, or a layer with one
  // feature per line whose codes are the list's.
  void types_in_the_save_dialog() {
    QFETCH(bool, new_box);
    QFETCH(int, type);
    QFETCH(QString, typed);
    QFETCH(QStringList, files);
    ScratchDir dir;
    Window window;
    ComputeCount(*window, new_box ? kFourFrameBox : kOldBox);
    QCOMPARE(Text(*window, "EditFrame_Count"), QStringLiteral("4"));
    const std::vector<std::string> codes = ListCodes(*window);
    if (new_box) {
      QCOMPARE(ListText(*window), NewLines());
    } else {
      QCOMPARE(codes, (std::vector<std::string>{"K-50-137-(57)", "K-50-137-(49)", "K-50-137-(58)",
                                                "K-50-137-(50)"}));
    }
    ModalScript script;
    SeenTypes seen;
    PickType(script, type, dir / typed.toStdString(), seen);
    Click(*window, "Button_Save");
    QVERIFY_SCRIPT(script);
    QCOMPARE(seen.types, kSaveTypes);
    QCOMPARE(seen.selected, kTextType);
    QCOMPARE(seen.offered, QStringLiteral("*.txt"));

    std::vector<std::string> expected_names;
    for (const QString& file : files) expected_names.push_back(file.toStdString());
    std::sort(expected_names.begin(), expected_names.end());
    QCOMPARE(dir.Names(), expected_names);
    const fs::path saved = dir / files.first().toStdString();
    if (saved.extension() == ".txt") {
      QCOMPARE(ReadFile(saved), ListText(*window));
    } else {
      int layers = 0;
      QCOMPARE(LayerCodes(saved, layers), codes);
      QCOMPARE(layers, 1);
    }
  }

  // The dialog offers the file chosen last, with its type selected; a
  // batch command after a layer save sees the text type alone, and a name
  // it is given that looks like a layer's still gets the batch's text.
  void the_batches_keep_the_text_type() {
    ScratchDir dir;
    WriteFile(dir / "points.txt", "5000 111 40\r\n");
    Window window;
    ComputeCount(*window, kFourFrameBox);
    {
      ModalScript script;
      SeenTypes seen;
      PickType(script, 3, dir / "frames", seen);
      Click(*window, "Button_Save");
      QVERIFY_SCRIPT(script);
    }
    QVERIFY(fs::exists(dir / "frames.geojson"));
    {
      ModalScript script;
      SeenTypes seen;
      PickType(script, 1, dir / "again", seen);
      Click(*window, "Button_Save");
      QVERIFY_SCRIPT(script);
      QCOMPARE(seen.selected, QStringLiteral("GeoJSON (*.geojson)"));
      QCOMPARE(seen.offered, QStringLiteral("frames.geojson"));
    }
    QVERIFY(fs::exists(dir / "again.gpkg"));
    ShowPage(*window, "TabSheetFrameCode");
    for (const char* typed : {"codes", "codes.kml"}) {
      ModalScript script;
      SeenTypes seen;
      script.ChooseFile("OpenDialog1", dir / "points.txt");
      PickType(script, 0, dir / typed, seen);
      Click(*window, "ButtonCodeFile_Calc");
      QVERIFY_SCRIPT(script);
      QCOMPARE(seen.types, QStringList{kTextType});
      QCOMPARE(seen.selected, kTextType);
    }
    const std::string line = "    5000     111.000000      40.000000        K49H192097\r\n";
    QCOMPARE(ReadFile(dir / "codes.txt"), line);
    QCOMPARE(ReadFile(dir / "codes.kml"), line);
    // And the save command offers its five types again, with the type of
    // the file the batch chose last.
    {
      ModalScript script;
      SeenTypes seen;
      PickType(script, 0, dir / "list", seen);
      Click(*window, "Button_Save");
      QVERIFY_SCRIPT(script);
      QCOMPARE(seen.types, kSaveTypes);
      QCOMPARE(seen.selected, QStringLiteral("KML (*.kml)"));
      QCOMPARE(seen.offered, QStringLiteral("codes.kml"));
    }
    QCOMPARE(ReadFile(dir / "list.txt"), NewLines());
  }

  // The question before replacing a file is asked about the layer's own
  // file, also where the chosen type adds the extension to a typed one.
  void replacing_a_layer_asks_first() {
    ScratchDir dir;
    WriteFile(dir / "frames.txt.gpkg", "old layer");
    Window window;
    ComputeCount(*window, kFourFrameBox);
    {
      ModalScript script;
      SeenTypes seen;
      PickType(script, 1, dir / "frames.txt", seen)
          .AnswerBox(QStringLiteral("QMessageBox"), QMessageBox::No)
          .CancelDialog(QStringLiteral("SaveDialog1"));
      Click(*window, "Button_Save");
      QVERIFY_SCRIPT(script);
      QCOMPARE(script.boxes.size(), std::size_t{1});
      QVERIFY(script.boxes[0].text.contains(QStringLiteral("frames.txt.gpkg")));
    }
    QCOMPARE(ReadFile(dir / "frames.txt.gpkg"), std::string("old layer"));
    {
      ModalScript script;
      SeenTypes seen;
      PickType(script, 1, dir / "frames.txt", seen).AnswerBox(QStringLiteral("QMessageBox"), QMessageBox::Yes);
      Click(*window, "Button_Save");
      QVERIFY_SCRIPT(script);
    }
    int layers = 0;
    QCOMPARE(LayerCodes(dir / "frames.txt.gpkg", layers), ListCodes(*window));
    QCOMPARE(dir.Names(), std::vector<std::string>{"frames.txt.gpkg"});
  }

  // A layer export that runs long shows the progress dialog; its Cancel
  // stops it and leaves nothing in the folder.
  void cancelling_a_long_layer_save() {
    ScratchDir dir;
    Window window;
    ComputeCount(*window, kWholeCountryBox);
    ModalScript script;
    SeenTypes seen;
    PickType(script, 1, dir / "globe", seen).CancelProgress();
    Click(*window, "Button_Save");
    QVERIFY_SCRIPT(script);
    QVERIFY(script.progress_seen);
    QVERIFY(fs::is_empty(dir.path()));
    QCOMPARE(DescriptorsOn(dir.path()), QStringList{});
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
  }

  // The text save's own message names the file too, and a file name outside
  // ASCII reaches the error box as typed (the messages carry file names in
  // the file system's encoding).
  void text_save_error_names_the_file() {
    Window window;
    ComputeCount(*window, kFourFrameBox);
    ModalScript script;
    SeenTypes seen;
    PickType(script, 0, fs::path("/proc/self") / QStringLiteral("图幅").toStdString(), seen).ErrorBox();
    Click(*window, "Button_Save");
    QVERIFY_SCRIPT(script);
    QCOMPARE(script.boxes.size(), std::size_t{1});
    QCOMPARE(script.boxes[0].text, QStringLiteral("Cannot create file /proc/self/图幅.txt."));
  }

  void layer_errors_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("GeoPackage") << 1 << QStringLiteral("图幅");
    QTest::newRow("Shapefile") << 2 << QStringLiteral("frames");
  }

  // A folder that exists but takes no new file (/proc/self, refused even
  // to root): the error box with the export's message and a full stop,
  // naming the file as typed; the window saves to a good folder afterwards.
  void layer_errors() {
    QFETCH(int, type);
    QFETCH(QString, name);
    ScratchDir dir;
    Window window;
    ComputeCount(*window, kFourFrameBox);
    const QString extension = type == 1 ? QStringLiteral(".gpkg") : QStringLiteral(".shp");
    {
      ModalScript script;
      SeenTypes seen;
      PickType(script, type, fs::path("/proc/self") / name.toStdString(), seen).ErrorBox();
      Click(*window, "Button_Save");
      QVERIFY_SCRIPT(script);
      QCOMPARE(script.boxes.size(), std::size_t{1});
      const SeenBox& box = script.boxes[0];
      QVERIFY2(box.text.startsWith(QStringLiteral("Cannot create file /proc/self/") + name + extension),
               qPrintable(box.text));
      QVERIFY(box.text.endsWith(QLatin1Char('.')));
      QCOMPARE(box.icon, QMessageBox::Critical);
      QCOMPARE(box.title, QStringLiteral("qt_layers_test"));
    }
    {
      ModalScript script;
      SeenTypes seen;
      PickType(script, type, dir / "frames", seen);
      Click(*window, "Button_Save");
      QVERIFY_SCRIPT(script);
    }
    int layers = 0;
    QCOMPARE(LayerCodes(dir / ("frames" + extension.toStdString()), layers), ListCodes(*window));
  }
};

QTEST_MAIN(LayersTest)
#include "qt_layers_test.moc"
