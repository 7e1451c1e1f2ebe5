// The main window: the five pages of the form description (form1.ui), the
// two file dialogs and the eight handlers. The handlers fetch the controls'
// texts as GBK bytes, hand them to the toolkit-free page code and file
// commands, and set the texts those return. An error that escapes a handler
// ends it and shows the error box (window/error_box.h).
#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>

#include "frame/enumeration.h"

class QFileDialog;
class FrameListModel;
class Progress;

namespace Ui {
class TForm1;
}

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The list behind ListBox_Count.
  const FrameListModel& FrameList() const { return *frame_list_; }

 public slots:
  void ButtonCode_CalcClick();
  void ButtonCodeFile_CalcClick();
  void CheckBoxCode_DegreeClick();
  void ButtonRange_CalcClick();
  void ButtonFrameFile_CalcClick();
  void ButtonFrame_CalcClick();
  void CheckBoxFrame_DegreeClick();
  void Button_SaveClick();

 private:
  // Runs a file dialog modally, offering the file chosen at its last use;
  // the chosen file, or nothing when the user cancels.
  std::optional<std::filesystem::path> RunDialog(QFileDialog& dialog, QString& last);
  // Sets the file types SaveDialog1 offers at its next run: the text type
  // alone (the batch commands), or the text type followed by the layer types
  // (the save command). The type selected is the one of the file it will
  // offer, the text type for any file that names no layer format.
  void OfferSaveTypes(bool layers);
  // A batch command: the open dialog, the save dialog, then `batch` from the
  // chosen input to the chosen result behind the progress dialog.
  using BatchCommand = bool (*)(const std::filesystem::path&, const std::filesystem::path&, frame::Standard,
                                Progress*);
  void RunBatchCommand(const QString& title, frame::Standard standard, BatchCommand batch);

  std::unique_ptr<Ui::TForm1> ui_;
  FrameListModel* frame_list_;
  QFileDialog* OpenDialog1;
  QFileDialog* SaveDialog1;
  QString open_last_;
  QString save_last_;
};
