// The progress dialog's rate and time left: the line's text for each unit
// and range, and the dialog of a long command showing it after two seconds
// (and not before).
#include <QLabel>
#include <QProgressDialog>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "qt_test_support.h"
#include "window/long_task.h"
#include "window/progress_text.h"

using namespace qt_test;

class ProgressTest : public QObject {
  Q_OBJECT

 private slots:
  void rate_text_data() {
    QTest::addColumn<quint64>("done");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("unit");  // ProgressUnit
    QTest::addColumn<QString>("text");
    constexpr quint64 kMb = 1024 * 1024;
    // Bytes: megabytes per second; the time left at the mean rate.
    QTest::newRow("bytes, seconds left") << 25 * kMb << 50 * kMb << 2.0 << 0 << "每秒 12.5 MB，剩余约 2 秒";
    QTest::newRow("bytes, minutes left") << 10 * kMb << 660 * kMb << 2.0 << 0 << "每秒 5.0 MB，剩余约 2 分 10 秒";
    QTest::newRow("bytes, hours left") << kMb << 4000 * kMb << 5.0 << 0 << "每秒 0.2 MB，剩余约 5 小时 33 分";
    // Part of a second left rounds up, never to "0 秒".
    QTest::newRow("a moment left") << 999 * kMb << 1000 * kMb << 2.0 << 0 << "每秒 499.5 MB，剩余约 1 秒";
    QTest::newRow("all done") << 50 * kMb << 50 * kMb << 3.0 << 0 << "每秒 16.7 MB，即将完成";
    QTest::newRow("total unknown") << 8 * kMb << quint64{0} << 2.0 << 0 << "每秒 4.0 MB";
    // Frames: per second, in 万 from ten thousand on.
    QTest::newRow("frames, 万") << quint64{1'000'000} << quint64{24'330'240} << 2.5 << 1
                               << "每秒 40.0 万幅，剩余约 59 秒";
    QTest::newRow("frames, few") << quint64{9000} << quint64{90'000} << 3.0 << 1 << "每秒 3000 幅，剩余约 27 秒";
    QTest::newRow("columns of a cover") << quint64{30'000} << quint64{60'000} << 2.0 << 2 << "每秒 1.5 万列，剩余约 2 秒";
    QTest::newRow("nothing done yet") << quint64{0} << quint64{100} << 2.0 << 1 << "正在估计速度…";
  }
  void rate_text() {
    QFETCH(quint64, done);
    QFETCH(quint64, total);
    QFETCH(double, seconds);
    QFETCH(int, unit);
    QFETCH(QString, text);
    QCOMPARE(ProgressRateText(done, total, seconds, static_cast<ProgressUnit>(unit)), text);
  }

  // A command that runs until cancelled, a tenth done: the dialog shows its
  // label alone at first and adds the rate line at two seconds.
  void dialog_shows_rate_after_two_seconds() {
    QWidget parent;
    parent.show();
    QString early, late;
    ModalScript script;
    script.Then(QString::fromLatin1(kProgressDialogName), [&](QWidget* w) {
      auto* label = w->findChild<QLabel*>();
      early = label->text();
      QTimer::singleShot(std::chrono::milliseconds(kRateDelay) + std::chrono::milliseconds(400), w, [&, w, label] {
        late = label->text();
        for (QPushButton* b : w->findChildren<QPushButton*>()) QTest::mouseClick(b, Qt::LeftButton);
      });
    });
    const bool finished = RunLongTask(
        &parent, QStringLiteral("正在保存..."),
        [](Progress* progress) {
          while (progress->Report(1000, 10000)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          return false;
        },
        ProgressUnit::Frames);
    QVERIFY(!finished);
    QVERIFY_SCRIPT(script);
    QCOMPARE(early, QStringLiteral("正在保存..."));
    // 1000 frames in about 2.4 seconds: some 400 a second, about 20 seconds
    // left for the other 9000.
    QVERIFY2(late.startsWith(QStringLiteral("正在保存...\n每秒 ")), qPrintable(late));
    QVERIFY2(late.contains(QStringLiteral(" 幅，剩余约 ")), qPrintable(late));
    QVERIFY2(late.endsWith(QStringLiteral(" 秒")), qPrintable(late));
  }
};

QTEST_MAIN(ProgressTest)
#include "qt_progress_test.moc"
