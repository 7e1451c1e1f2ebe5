// The batch and save commands through the window's real file dialogs: the
// files they write, cancelling each dialog, the overwrite question, the
// progress dialog and its Cancel, errors of a background run, and the file
// faults as the error box shows them (no descriptor left open, the input
// untouched, the window working afterwards).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QShortcut>
#include <QTabBar>
#include <QtTest>
#include <functional>
#include <memory>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "calculator/code_batch.h"
#include "calculator/range_batch.h"
#include "frame/enumeration.h"
#include "qt_test_support.h"
#include "window/frame_list_model.h"

// Qt's entry for events from the window system (exported by Qt6Gui, part of
// its private API, whose header is not installed): the one function the
// tests call, declared as Qt declares it.
class QWindowSystemInterface {
 public:
  struct SynchronousDelivery {};
  template <typename Delivery>
  static bool handleCloseEvent(QWindow* window);
};

using namespace qt_test;
namespace fs = std::filesystem;

namespace {

// Three code records in a fixture file, and the lines the code batch writes
// for them under each standard.
std::string ThreeRecords() { return ReadDataFile("code_three_crlf.txt"); }
std::string ThreeNew() { return ReadDataFile("code_three_new.txt"); }
std::string ThreeOld() { return ReadDataFile("code_three_old.txt"); }

constexpr char kRecord[] = "10000 119.4532 49.43213\r\n";
constexpr char kRecordLine[] = "   10000     119.453200      49.432130        M50G062088\r\n";

// The saved list of kFourFrameBox.
std::string FourLines() { return ReadDataFile("list_new_5000.txt"); }

// Splits text into CR LF lines; false if it does not end in one.
bool WholeLines(const std::string& text, std::vector<std::string>& lines) {
  lines.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) return false;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return true;
}

// A named pipe read slowly on a thread: a file that takes long to write.
class SlowReader {
 public:
  explicit SlowReader(fs::path path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    thread_ = std::thread([this] {
      const int fd = ::open(path_.c_str(), O_RDONLY);
      if (fd < 0) return;
      char buffer[1 << 16];
      for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        data_.append(buffer, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
      }
      ::close(fd);
    });
  }
  ~SlowReader() { Join(); }
  // Waits for the writer to close the pipe; the bytes it wrote.
  const std::string& Join() {
    if (thread_.joinable()) {
      // Never left waiting for a writer that did not come.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      thread_.join();
    }
    return data_;
  }

 private:
  fs::path path_;
  std::string data_;
  std::thread thread_;
};

// A named pipe fed slowly on a thread with copies of `record`, then `tail`:
// an input that takes long to read. Feeding stops when the reader closes.
class SlowFeeder {
 public:
  SlowFeeder(fs::path path, std::string record, std::chrono::milliseconds duration, std::string tail = {})
      : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    ::signal(SIGPIPE, SIG_IGN);
    thread_ = std::thread([this, record, duration, tail] {
      Feed(record, duration, tail);
      finished_ = true;
    });
  }
  ~SlowFeeder() { Join(); }
  // Ends the feeding early: the tail follows the record being written.
  void Finish() { stop_ = true; }
  void Join() {
    stop_ = true;
    if (thread_.joinable()) {
      // A reader of its own frees a writer still waiting in open(), and its
      // reads free one that blocks on a full pipe which nobody else reads.
      const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
      char buffer[1 << 16];
      while (fd >= 0 && !finished_) {
        if (::read(fd, buffer, sizeof buffer) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      thread_.join();
      if (fd >= 0) ::close(fd);
    }
  }
  // The records written (those Join drained included).
  std::size_t Records() const { return records_; }
  // Whether the reader has opened the pipe.
  bool Opened() const { return opened_; }

 private:
  void Feed(const std::string& record, std::chrono::milliseconds duration, const std::string& tail) {
    const int fd = ::open(path_.c_str(), O_WRONLY);
    if (fd < 0) return;
    opened_ = true;
    std::string chunk;
    while (chunk.size() < (1 << 15)) chunk += record;
    const auto end = std::chrono::steady_clock::now() + duration;
    bool open = true;
    while (open && !stop_ && std::chrono::steady_clock::now() < end) {
      open = WriteAll(fd, chunk);
      if (open) records_ += chunk.size() / record.size();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (open && !tail.empty()) WriteAll(fd, tail);
    ::close(fd);
  }

  static bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  fs::path path_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> opened_{false};
  std::atomic<bool> finished_{false};
  std::atomic<std::size_t> records_{0};
};

// Runs `action` from the window's event loop `delay` after a batch reading
// `feeder` has started: its worker has opened the pipe, so the window's
// thread has handed the batch over and waits for it. A timer started when
// the save dialog closes can fire before that, in the dialog's own loop.
void AfterBatchStarts(const SlowFeeder& feeder, QObject* context, std::chrono::milliseconds delay,
                      std::function<void()> action) {
  auto* poll = new QTimer(context);
  QObject::connect(poll, &QTimer::timeout, context, [poll, &feeder, context, delay, action] {
    if (!feeder.Opened()) return;
    poll->stop();
    poll->deleteLater();
    QTimer::singleShot(delay, context, action);
  });
  poll->start(5);
}

const char* BatchButton(bool code) { return code ? "ButtonCodeFile_Calc" : "ButtonFrameFile_Calc"; }

constexpr char kRangeRecord[] = "J50H022031\r\n";

// A save dialog step that types `file`, accepts, and then runs `after`.
ModalScript::Action ChooseThen(const fs::path& file, std::function<void()> after) {
  return [file, after](QWidget* w) {
    w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(file.string()));
    static_cast<QDialog*>(w)->accept();
    after();
  };
}

// Asks to close `widget`'s window as the window manager does (the title
// bar's X): through the window system, which drops the request for a window
// that a modal one blocks.
void CloseFromWindowSystem(QWidget* widget) {
  QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(widget->windowHandle());
}

// Clicks `widget` as the user does, through the window system: a press and
// a release on its window at `at` (in the widget; its centre if null).
void ClickThroughWindow(QWidget* widget, QPoint at = {}) {
  QWidget* top = widget->window();
  if (at.isNull()) at = widget->rect().center();
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, at));
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int count = 0;

 private:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

// A child process running the program's window (tests/window/signal_child).
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(VELMORIN_SIGNAL_CHILD)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, VELMORIN_SIGNAL_CHILD, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Started() const { return pid_ > 0; }
  void Signal(int signal_number) { ::kill(pid_, signal_number); }
  // Waits up to `limit` for the child to end; its status, or -1 if it had
  // not ended (it is then killed).
  int Wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

// Waits up to `limit` for `ready`; whether it came.
bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

class FilesTest : public QObject {
  Q_OBJECT

 private slots:
  // Both batches write their result files through the two dialogs; each
  // dialog offers "*.txt" at first and the file chosen last afterwards.
  void code_batch_through_the_dialogs() {
    ScratchDir dir;
    WriteFile(dir / "points.txt", ThreeRecords());
    Window window;
    {
      ModalScript script;
      script.ChooseFile("OpenDialog1", dir / "points.txt").ChooseFile("SaveDialog1", dir / "codes.txt");
      Click(*window, "ButtonCodeFile_Calc");
      QVERIFY_SCRIPT(script);
      QCOMPARE(script.offered_names, (std::vector<QString>{"*.txt", "*.txt"}));
    }
    QCOMPARE(ReadFile(dir / "codes.txt"), ThreeNew());
    SetTicked(*window, "CheckBox_NewFrame", false);
    {
      // A name typed without an extension gets ".txt".
      ModalScript script;
      script.ChooseFile("OpenDialog1", dir / "points.txt").ChooseFile("SaveDialog1", dir / "old");
      Click(*window, "ButtonCodeFile_Calc");
      QVERIFY_SCRIPT(script);
      QCOMPARE(script.offered_names, (std::vector<QString>{"points.txt", "codes.txt"}));
    }
    QCOMPARE(ReadFile(dir / "old.txt"), ThreeOld());
    QCOMPARE(ReadFile(dir / "points.txt"), ThreeRecords());
  }

  void range_batch_through_the_dialogs() {
    ScratchDir dir;
    WriteFile(dir / "codes.txt", "J-50-A\r\nJ-50-24-(1)\r\nj-50-a");
    Window window;
    ShowPage(*window, "TabSheetFrameRange");
    SetTicked(*window, "CheckBoxRange_MapFrame", false);
    ModalScript script;
    script.ChooseFile("OpenDialog1", dir / "codes.txt").ChooseFile("SaveDialog1", dir / "ranges.txt");
    Click(*window, "ButtonFrameFile_Calc");
    QVERIFY_SCRIPT(script);
    QCOMPARE(ReadFile(dir / "ranges.txt"), std::string("J-50-A\t500000\t114/0/0\t117/0/0\t38/0/0\t40/0/0\r\n"
                                                       "J-50-24-(1)\t10000\t119/30/0\t119/33/45\t39/37/30\t39/40/0\r\n"
                                                       "j-50-a\t500000\t114/0/0\t117/0/0\t134/0/0\t136/0/0\r\n"));
  }

  void save_through_the_dialog() {
    ScratchDir dir;
    Window window;
    {
      // The list before any run is empty: a file of 0 bytes.
      ModalScript script;
      script.ChooseFile("SaveDialog1", dir / "empty.txt");
      Click(*window, "Button_Save");
      QVERIFY_SCRIPT(script);
    }
    QVERIFY(fs::exists(dir / "empty.txt"));
    QCOMPARE(fs::file_size(dir / "empty.txt"), std::uintmax_t{0});
    ComputeCount(*window, kFourFrameBox);
    QCOMPARE(Text(*window, "EditFrame_Count"), QStringLiteral("4"));
    {
      ModalScript script;
      script.ChooseFile("SaveDialog1", dir / "four.txt");
      Click(*window, "Button_Save");
      QVERIFY_SCRIPT(script);
      QCOMPARE(script.offered_names.at(0), QStringLiteral("empty.txt"));
    }
    QCOMPARE(ReadFile(dir / "four.txt"), FourLines());
  }

  // Replacing a file asks first: No keeps the dialog open (here then
  // cancelled) and the file as it was; Yes replaces it.
  void overwrite_question() {
    ScratchDir dir;
    WriteFile(dir / "list.txt", "old content\r\n");
    Window window;
    ComputeCount(*window, kFourFrameBox);
    {
      ModalScript script;
      script.ChooseFile("SaveDialog1", dir / "list.txt")
          .AnswerBox("QMessageBox", QMessageBox::No)
          .CancelDialog("SaveDialog1");
      Click(*window, "Button_Save");
      QVERIFY_SCRIPT(script);
    }
    QCOMPARE(ReadFile(dir / "list.txt"), std::string("old content\r\n"));
    {
      ModalScript script;
      script.ChooseFile("SaveDialog1", dir / "list.txt").AnswerBox("QMessageBox", QMessageBox::Yes);
      Click(*window, "Button_Save");
      QVERIFY_SCRIPT(script);
    }
    QCOMPARE(ReadFile(dir / "list.txt"), FourLines());
  }

  void odd_inputs_data() {
    QTest::addColumn<bool>("code");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("result");
    QTest::newRow("code batch, 0 bytes") << true << QByteArray() << QByteArray();
    QTest::newRow("range batch, 0 bytes") << false << QByteArray() << QByteArray();
    QTest::newRow("code batch, NUL and high bytes after a record")
        << true << QByteArray("10000 119.4532 49.43213\0\xb1\xb1\r\n", 28) << QByteArray(kRecordLine);
    QTest::newRow("range batch, NUL and high bytes kept in the text")
        << false << QByteArray("J-50-A\0\xb1\xb1\r\n", 11)
        << QByteArray("J-50-A\0\xb1\xb1\t500000\t114/0/0\t117/0/0\t38/0/0\t40/0/0\r\n", 48);
  }

  // Inputs of no bytes or of bytes that are no text: the batch goes through
  // the window unchanged, with no message.
  void odd_inputs() {
    QFETCH(bool, code);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, result);
    ScratchDir dir;
    WriteFile(dir / "in.txt", std::string_view(input.constData(), static_cast<std::size_t>(input.size())));
    Window window;
    ShowPage(*window, code ? "TabSheetFrameCode" : "TabSheetFrameRange");
    SetTicked(*window, code ? "CheckBox_NewFrame" : "CheckBoxRange_MapFrame", code);
    ModalScript script;
    script.ChooseFile("OpenDialog1", dir / "in.txt").ChooseFile("SaveDialog1", dir / "out.txt");
    Click(*window, BatchButton(code));
    QVERIFY_SCRIPT(script);
    QCOMPARE(QByteArray::fromStdString(ReadFile(dir / "out.txt")), result);
  }

  void cancelling_the_dialogs_data() {
    QTest::addColumn<bool>("code");
    QTest::newRow("code batch") << true;
    QTest::newRow("range batch") << false;
  }

  // Cancel in the open dialog: no save dialog follows; cancel in the save
  // dialog: no file is created. Nothing shows a message.
  void cancelling_the_dialogs() {
    QFETCH(bool, code);
    ScratchDir dir;
    WriteFile(dir / "in.txt", code ? ThreeRecords() : "J-50-A\r\n");
    Window window;
    ShowPage(*window, code ? "TabSheetFrameCode" : "TabSheetFrameRange");
    {
      ModalScript script;
      script.CancelDialog("OpenDialog1");
      Click(*window, BatchButton(code));
      QVERIFY_SCRIPT(script);
    }
    {
      ModalScript script;
      script.ChooseFile("OpenDialog1", dir / "in.txt").CancelDialog("SaveDialog1");
      Click(*window, BatchButton(code));
      QVERIFY_SCRIPT(script);
    }
    QCOMPARE(dir.Names(), std::vector<std::string>{"in.txt"});
  }

  void cancelling_the_save_dialog() {
    ScratchDir dir;
    Window window;
    ComputeCount(*window, kFourFrameBox);
    ModalScript script;
    script.CancelDialog("SaveDialog1");
    Click(*window, "Button_Save");
    QVERIFY_SCRIPT(script);
    QVERIFY(fs::is_empty(dir.path()));
  }

  // The open dialog takes only a file that exists; the save dialog only a
  // file in a folder that exists. Both say so and stay open.
  void dialogs_refuse_missing_files_and_folders() {
    ScratchDir dir;
    WriteFile(dir / "in.txt", ThreeRecords());
    Window window;
    ModalScript script;
    script.ChooseFile("OpenDialog1", dir / "missing.txt")
        .AnswerBox("QMessageBox", QMessageBox::Ok)
        .ChooseFile("OpenDialog1", dir / "in.txt")
        .ChooseFile("SaveDialog1", dir / "no-such-folder" / "out.txt")
        .AnswerBox("QMessageBox", QMessageBox::Ok)
        .CancelDialog("SaveDialog1");
    Click(*window, "ButtonCodeFile_Calc");
    QVERIFY_SCRIPT(script);
    QCOMPARE(script.boxes.size(), std::size_t{2});
    QVERIFY(script.boxes[1].text.contains(QStringLiteral("no-such-folder")));
    QCOMPARE(dir.Names(), std::vector<std::string>{"in.txt"});
  }

  void faults_data() {
    QTest::addColumn<QString>("command");  // code, range, save
    QTest::addColumn<QString>("fault");    // full, input
    QTest::addColumn<QString>("message");
    QTest::newRow("code batch, full disk") << "code" << "full" << "Disk full.";
    QTest::newRow("range batch, full disk") << "range" << "full" << "Disk full.";
    QTest::newRow("save, full disk") << "save" << "full" << "Stream write error.";
    QTest::newRow("code batch, input as result") << "code" << "input" << "The result file is the input file.";
    QTest::newRow("range batch, input as result") << "range" << "input"
                                                  << "The result file is the input file.";
  }

  // A failing file command: its message in the error box, no descriptor
  // left open, the input untouched, the window working afterwards.
  void faults() {
    QFETCH(QString, command);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    ScratchDir dir;
    const std::string input = command == "code" ? ThreeRecords() : "J-50-A\r\nK-50\r\n";
    WriteFile(dir / "in.txt", input);
    // The device that is always full, reached through a name with the
    // dialog's extension.
    fs::create_symlink("/dev/full", dir / "full.txt");
    const fs::path result = fault == "full" ? dir / "full.txt" : dir / "in.txt";
    Window window;
    if (command == "save") {
      ComputeCount(*window, kFourFrameBox);
    } else {
      ShowPage(*window, command == "code" ? "TabSheetFrameCode" : "TabSheetFrameRange");
    }
    const char* button = command == "save" ? "Button_Save" : BatchButton(command == "code");
    {
      // The dialogs' first use opens what they keep open for good (the
      // folder watcher); count from after it.
      ModalScript warm;
      warm.CancelDialog(command == "save" ? "SaveDialog1" : "OpenDialog1");
      Click(*window, button);
      QVERIFY_SCRIPT(warm);
    }
    {
      ModalScript script;
      if (command != "save") script.ChooseFile("OpenDialog1", dir / "in.txt");
      script.ChooseFile("SaveDialog1", result).AnswerBox("QMessageBox", QMessageBox::Yes).ErrorBox();
      Click(*window, button);
      QVERIFY_SCRIPT(script);
      QCOMPARE(script.boxes.back().text, message);
      QCOMPARE(script.boxes.back().icon, QMessageBox::Critical);
    }
    // Both files closed. (The count of all descriptors moves with the
    // toolkit's own worker threads; what must not stay is one on our files.)
    {
      const QStringList open = DescriptorsOn(dir.path(), QStringLiteral("/dev/full"));
      QVERIFY2(open.isEmpty(), qPrintable(open.join(' ')));
    }
    QCOMPARE(ReadFile(dir / "in.txt"), input);
    // The window still works: a batch or save to a good file.
    {
      ModalScript script;
      if (command != "save") script.ChooseFile("OpenDialog1", dir / "in.txt");
      script.ChooseFile("SaveDialog1", dir / "good.txt");
      Click(*window, button);
      QVERIFY_SCRIPT(script);
    }
    QVERIFY(fs::file_size(dir / "good.txt") > 0);
    {
      const QStringList open = DescriptorsOn(dir.path(), QStringLiteral("/dev/full"));
      QVERIFY2(open.isEmpty(), qPrintable(open.join(' ')));
    }
  }

  // A save that runs long shows the progress dialog; its Cancel stops the
  // save, and the file holds the list's first lines, whole.
  void cancelling_a_long_save() {
    ScratchDir dir;
    Window window;
    ComputeCount(*window, kWholeCountryBox);
    const frame::FrameGrid& grid = window->FrameList().Grid();
    QCOMPARE(grid.Lines(), std::int64_t{24330240});
    SlowReader reader(dir / "slow.txt");
    ModalScript script;
    script.ChooseFile("SaveDialog1", dir / "slow.txt").AnswerBox("QMessageBox", QMessageBox::Yes).CancelProgress();
    Click(*window, "Button_Save");
    QVERIFY_SCRIPT(script);
    const std::string& saved = reader.Join();
    QCOMPARE(DescriptorsOn(dir.path()), QStringList{});
    std::vector<std::string> lines;
    QVERIFY(WholeLines(saved, lines));
    QVERIFY(!lines.empty());
    QVERIFY(static_cast<std::int64_t>(lines.size()) < grid.Lines());
    for (std::size_t i = 0; i < lines.size(); i += 997) QCOMPARE(lines[i], grid.Line(static_cast<std::int64_t>(i) + 1));
    QCOMPARE(lines.back(), grid.Line(static_cast<std::int64_t>(lines.size())));
    // The window takes input again.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    Type(*window, "EditFrame_Scale", QStringLiteral("10000"));
    QCOMPARE(Text(*window, "EditFrame_Scale"), QStringLiteral("10000"));
  }

  // The same for a batch reading a slow input: the result holds whole lines,
  // one for each record read before the cancel.
  void cancelling_a_long_batch() {
    ScratchDir dir;
    Window window;
    SlowFeeder feeder(dir / "points.txt", kRecord, std::chrono::seconds(60));
    ModalScript script;
    script.ChooseFile("OpenDialog1", dir / "points.txt")
        .ChooseFile("SaveDialog1", dir / "codes.txt")
        .CancelProgress();
    Click(*window, "ButtonCodeFile_Calc");
    QVERIFY_SCRIPT(script);
    QVERIFY(script.progress_seen);
    feeder.Join();
    QCOMPARE(DescriptorsOn(dir.path()), QStringList{});
    const std::string result = ReadFile(dir / "codes.txt");
    std::vector<std::string> lines;
    QVERIFY(WholeLines(result, lines));
    QVERIFY(!lines.empty());
    QVERIFY(lines.size() <= feeder.Records());
    const std::string expected(kRecordLine, std::strlen(kRecordLine) - 2);
    for (const std::string& line : lines) QCOMPARE(line, expected);
  }

  // A batch that fails after the progress dialog has shown: the error box
  // as for a short run, the lines before the bad record kept, the window
  // usable.
  void error_in_a_long_batch() {
    ScratchDir dir;
    Window window;
    SlowFeeder feeder(dir / "points.txt", kRecord, std::chrono::seconds(60), "10000.0 1 1\r\n");
    ModalScript script;
    // The bad record comes once the dialog has shown, however slowly the
    // machine runs.
    script.ChooseFile("OpenDialog1", dir / "points.txt")
        .ChooseFile("SaveDialog1", dir / "codes.txt")
        .Then("ProgressDialog",
              [&](QWidget*) {
                script.progress_seen = true;
                feeder.Finish();
              })
        .ErrorBox();
    Click(*window, "ButtonCodeFile_Calc");
    QVERIFY_SCRIPT(script);
    QVERIFY(script.progress_seen);
    QCOMPARE(script.boxes.back().text, QStringLiteral("Invalid numeric input."));
    feeder.Join();
    QCOMPARE(DescriptorsOn(dir.path()), QStringList{});
    std::vector<std::string> lines;
    QVERIFY(WholeLines(ReadFile(dir / "codes.txt"), lines));
    QCOMPARE(lines.size(), feeder.Records());
    // The window works on.
    Type(*window, "EditCode_Scale", QStringLiteral("5000"));
    Type(*window, "EditCode_Longitude", QStringLiteral("111"));
    Type(*window, "EditCode_Latitude", QStringLiteral("40"));
    SetTicked(*window, "CheckBoxCode_Degree", true);
    Click(*window, "ButtonCode_Calc");
    QCOMPARE(Text(*window, "EditCode_Code"), QStringLiteral("K49H192097"));
  }

  // While a command runs, in its first half second and while the progress
  // dialog shows, the window takes no input: clicks on its controls, keys
  // and shortcuts (the window's own and the whole application's, pressed in
  // the window or in the dialog) do nothing, and it repaints. The dialog ends the batch by its Cancel, by Esc, or when
  // the window system closes it (its title bar's X): the result holds whole
  // lines, and the window and its shortcuts work on.
  void input_during_a_command_data() {
    QTest::addColumn<QString>("end");  // cancel, esc, system close
    QTest::newRow("ended by Cancel") << "cancel";
    QTest::newRow("ended by Esc") << "esc";
    QTest::newRow("ended by the window system's close") << "system close";
  }

  void input_during_a_command() {
    QFETCH(QString, end);
    ScratchDir dir;
    Window window;
    TForm1* form = &*window;
    int shortcuts = 0;  // shortcut presses that reached the window
    QShortcut shortcut(QKeySequence(Qt::CTRL | Qt::Key_K), form, [&] { ++shortcuts; }, Qt::ApplicationShortcut);
    QAction action(form);
    action.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    action.setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(&action, &QAction::triggered, [&] { ++shortcuts; });
    form->addAction(&action);
    ShowPage(*window, "TabSheetFrameCode");
    auto* tabs = Find<QTabWidget>(*window, "PageControl1");
    auto* degrees = Find<QCheckBox>(*window, "CheckBoxCode_Degree");
    auto* scale = Find<QLineEdit>(*window, "EditCode_Scale");
    const int page = tabs->currentIndex();
    const bool ticked = degrees->isChecked();
    const QString scale_text = scale->text();
    PaintCounter paints(scale);

    // Clicks on a tab and a check box, a digit typed, the shortcuts pressed
    // in the window (and in the dialog, if it shows).
    const auto try_input = [&](QWidget* dialog) {
      QTabBar* bar = tabs->tabBar();
      ClickThroughWindow(bar, bar->tabRect(page == 0 ? 1 : 0).center());
      ClickThroughWindow(degrees);
      scale->setFocus();
      QTest::keyClick(form->windowHandle(), Qt::Key_7);
      std::vector<QWindow*> to{form->windowHandle()};
      if (dialog != nullptr) to.push_back(dialog->windowHandle());
      for (QWindow* w : to) {
        QTest::keyClick(w, Qt::Key_K, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_J, Qt::ControlModifier);
      }
    };

    SlowFeeder feeder(dir / "points.txt", kRecord, std::chrono::seconds(60));
    bool dialog_active = false;
    bool tried_early = false;
    int paints_during = -1;
    QElapsedTimer since_end;
    ModalScript script;
    script.ChooseFile("OpenDialog1", dir / "points.txt")
        .Then("SaveDialog1", ChooseThen(dir / "codes.txt",
                                        [&] {
                                          // In the command's first half second, before the dialog.
                                          AfterBatchStarts(feeder, form, std::chrono::milliseconds(100), [&] {
                                            try_input(nullptr);
                                            tried_early = true;
                                          });
                                        }))
        .Then("ProgressDialog", [&](QWidget* dialog) {
          try_input(dialog);
          const int paints_before = paints.count;
          scale->update();
          // The window made active (a window manager does so on a click):
          // the dialog takes the activation back, and with it the keys.
          form->activateWindow();
          // The dialog is ended from a later event, with the command's own
          // loop running in between.
          QTimer::singleShot(300, dialog, [&, dialog, paints_before] {
            paints_during = paints.count - paints_before;
            dialog_active = QApplication::activeWindow() == dialog;
            since_end.start();
            if (end == "cancel") {
              for (QPushButton* b : dialog->findChildren<QPushButton*>()) ClickThroughWindow(b);
            } else if (end == "esc") {
              QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
            } else {
              CloseFromWindowSystem(dialog);
            }
          });
        });
    Click(*window, "ButtonCodeFile_Calc");
    const qint64 after_end = since_end.elapsed();
    QVERIFY_SCRIPT(script);
    QVERIFY(tried_early);
    QVERIFY(dialog_active);
    QVERIFY2(after_end < 5000, qPrintable(QString::number(after_end)));
    QCOMPARE(tabs->currentIndex(), page);
    QCOMPARE(degrees->isChecked(), ticked);
    QCOMPARE(scale->text(), scale_text);
    QCOMPARE(shortcuts, 0);
    QVERIFY(paints_during > 0);
    QVERIFY(window->isVisible());
    QCOMPARE(ShownProgressDialog(), nullptr);
    feeder.Join();
    QCOMPARE(DescriptorsOn(dir.path()), QStringList{});
    std::vector<std::string> lines;
    QVERIFY(WholeLines(ReadFile(dir / "codes.txt"), lines));
    QVERIFY(lines.size() <= feeder.Records());
    const std::string expected(kRecordLine, std::strlen(kRecordLine) - 2);
    for (const std::string& line : lines) QCOMPARE(line, expected);
    // The window and its shortcuts work on.
    QApplication::setActiveWindow(form);
    QTest::keyClick(form->windowHandle(), Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(form->windowHandle(), Qt::Key_J, Qt::ControlModifier);
    QCOMPARE(shortcuts, 2);
    ClickThroughWindow(degrees);
    QCOMPARE(degrees->isChecked(), !ticked);
  }

  // Cancel ends a command whose input or result is a named pipe that no
  // one opens, or an endless input of blanks; the window takes input again.
  void cancel_on_pipes_and_endless_inputs_data() {
    QTest::addColumn<QString>("input");   // pipe, zero (/dev/zero), sparse (4 GiB of bytes 0), file
    QTest::addColumn<QString>("result");  // pipe, file
    QTest::addColumn<bool>("code");
    QTest::newRow("code batch, input pipe without writer") << "pipe" << "file" << true;
    QTest::newRow("range batch, input pipe without writer") << "pipe" << "file" << false;
    QTest::newRow("code batch, result pipe without reader") << "file" << "pipe" << true;
    QTest::newRow("code batch, /dev/zero") << "zero" << "file" << true;
    QTest::newRow("code batch, sparse 4 GiB") << "sparse" << "file" << true;
    QTest::newRow("range batch, sparse 4 GiB") << "sparse" << "file" << false;
  }

  void cancel_on_pipes_and_endless_inputs() {
    QFETCH(QString, input);
    QFETCH(QString, result);
    QFETCH(bool, code);
    ScratchDir dir;
    fs::path in = dir / "in.txt";
    if (input == "pipe") QCOMPARE(::mkfifo(in.c_str(), 0600), 0);
    if (input == "zero") fs::create_symlink("/dev/zero", in);  // a name with the dialog's extension
    if (input == "sparse") {
      WriteFile(in, "");
      QCOMPARE(::truncate(in.c_str(), off_t{4} << 30), 0);
    }
    if (input == "file") WriteFile(in, code ? ThreeRecords() : "J-50-A\r\n");
    const fs::path out = dir / "out.txt";
    if (result == "pipe") QCOMPARE(::mkfifo(out.c_str(), 0600), 0);
    Window window;
    ShowPage(*window, code ? "TabSheetFrameCode" : "TabSheetFrameRange");
    QElapsedTimer since_cancel;
    ModalScript script;
    script.ChooseFile("OpenDialog1", in).ChooseFile("SaveDialog1", out);
    if (result == "pipe") script.AnswerBox("QMessageBox", QMessageBox::Yes);  // it exists: replace it?
    script.Then("ProgressDialog", [&](QWidget* w) {
      since_cancel.start();
      for (QPushButton* b : w->findChildren<QPushButton*>()) QTest::mouseClick(b, Qt::LeftButton);
    });
    Click(*window, BatchButton(code));
    const qint64 after_cancel = since_cancel.elapsed();
    QVERIFY_SCRIPT(script);
    QVERIFY2(after_cancel < 5000, qPrintable(QString::number(after_cancel)));
    QCOMPARE(DescriptorsOn(dir.path()), QStringList{});
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    if (result == "file") QCOMPARE(ReadFile(out), std::string());
    ShowPage(*window, "TabSheetFrameCount");
    Type(*window, "EditFrame_Scale", QStringLiteral("10000"));
    QCOMPARE(Text(*window, "EditFrame_Scale"), QStringLiteral("10000"));
  }

  // Closing the window or quitting while a batch runs, before and after
  // the progress dialog shows: the batch is cancelled with whole lines
  // kept, and then the window closes and the event loop ends. The window
  // is closed by close() or, as from its title bar, by the window system.
  void close_or_quit_during_a_command_data() {
    QTest::addColumn<QString>("how");  // close, system close, quit
    QTest::addColumn<int>("delay");    // milliseconds into the command
    QTest::newRow("close at 100 ms") << "close" << 100;
    QTest::newRow("close at 1 s") << "close" << 1000;
    QTest::newRow("window-system close at 100 ms") << "system close" << 100;
    QTest::newRow("window-system close at 1 s") << "system close" << 1000;
    QTest::newRow("quit at 100 ms") << "quit" << 100;
    QTest::newRow("quit at 1 s") << "quit" << 1000;
  }

  void close_or_quit_during_a_command() {
    QFETCH(QString, how);
    QFETCH(int, delay);
    ScratchDir dir;
    Window window;
    SlowFeeder feeder(dir / "points.txt", kRecord, std::chrono::seconds(60));
    QElapsedTimer since_request;
    qint64 command_took = -1;  // from the request to the end of the click
    ModalScript script;
    TForm1* form = &*window;
    const auto request = [&, form] {
      since_request.start();
      if (how == "quit") QCoreApplication::quit();
      else if (how == "close") form->close();
      else CloseFromWindowSystem(form);
    };
    // Before the progress dialog shows (it shows at half a second), the
    // request comes from a timer; after, from the dialog's showing, so a slow
    // machine cannot move a "1 s" request before the dialog.
    script.ChooseFile("OpenDialog1", dir / "points.txt")
        .Then("SaveDialog1", ChooseThen(dir / "codes.txt", [&, form] {
                if (delay < 500) AfterBatchStarts(feeder, form, std::chrono::milliseconds(delay), request);
              }));
    if (delay > 500) {
      script.Then("ProgressDialog", [&, form](QWidget*) {
        QTimer::singleShot(delay - 500, form, request);
      });
    }
    QTimer::singleShot(0, form, [&] {
      Click(*window, "ButtonCodeFile_Calc");
      command_took = since_request.elapsed();
    });
    QTimer failsafe;  // ends the loop of a run that never ends by itself
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    failsafe.start(120000);
    const int status = QApplication::exec();
    failsafe.stop();
    QCOMPARE(status, 0);
    QVERIFY_SCRIPT(script);
    QVERIFY2(command_took >= 0 && command_took < 5000, qPrintable(QString::number(command_took)));
    QVERIFY(!window->isVisible());
    feeder.Join();
    QCOMPARE(DescriptorsOn(dir.path()), QStringList{});
    std::vector<std::string> lines;
    QVERIFY(WholeLines(ReadFile(dir / "codes.txt"), lines));
    QVERIFY(lines.size() <= feeder.Records());
    const std::string expected(kRecordLine, std::strlen(kRecordLine) - 2);
    for (const std::string& line : lines) QCOMPARE(line, expected);
  }

  // SIGTERM or SIGINT into the program while a batch or a layer save runs:
  // the batch's result holds whole lines, the layer's temporary files are
  // gone, and the program ends by that signal.
  void signals_during_a_command_data() {
    QTest::addColumn<QString>("command");  // code, range, save
    QTest::addColumn<int>("signal_number");
    QTest::newRow("code batch, SIGTERM") << "code" << int{SIGTERM};
    QTest::newRow("range batch, SIGINT") << "range" << int{SIGINT};
    QTest::newRow("GeoPackage save, SIGTERM") << "save" << int{SIGTERM};
    QTest::newRow("GeoPackage save, SIGINT") << "save" << int{SIGINT};
  }

  void signals_during_a_command() {
    QFETCH(QString, command);
    QFETCH(int, signal_number);
    ScratchDir dir;
    const bool save = command == "save";
    const bool code = command == "code";
    std::unique_ptr<SlowFeeder> feeder;
    std::vector<std::string> args{command.toStdString()};
    const fs::path result = dir / (save ? "t.gpkg" : "out.txt");
    if (!save) {
      feeder = std::make_unique<SlowFeeder>(dir / "in.txt", code ? kRecord : kRangeRecord, std::chrono::seconds(60));
      args.push_back((dir / "in.txt").string());
    }
    args.push_back(result.string());
    Child child(args);
    QVERIFY(child.Started());
    // Running: the batch has written its first block, the save has made its
    // temporary layer.
    const bool running = WaitFor(
        [&] {
          if (!save) return fs::exists(result) && fs::file_size(result) > 0;
          for (const std::string& name : dir.Names()) {
            if (name.rfind(".velmorin-layer-", 0) == 0) return true;
          }
          return false;
        },
        std::chrono::seconds(60));
    QVERIFY(running);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    child.Signal(signal_number);
    const int status = child.Wait(std::chrono::seconds(30));
    QVERIFY2(status != -1, "the program did not end");
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == signal_number, qPrintable(QString::number(status)));
    if (save) {
      QCOMPARE(dir.Names(), std::vector<std::string>{});
    } else {
      feeder->Join();
      std::vector<std::string> lines;
      QVERIFY(WholeLines(ReadFile(result), lines));
      QVERIFY(!lines.empty());
      QVERIFY(lines.size() <= feeder->Records());
      std::string expected = code ? CodeBatchText(kRecord, frame::Standard::New)
                                  : RangeBatchText(kRangeRecord, frame::Standard::New);
      expected.resize(expected.size() - 2);
      for (const std::string& l : lines) QCOMPARE(l, expected);
    }
  }
};

QTEST_MAIN(FilesTest)
#include "qt_files_test.moc"
