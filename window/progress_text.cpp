/*
 * Turns a command's counts into one line, the mean rate and then the time left at that rate,
 * worked out afresh from the arguments on each call.
 */
#include "window/progress_text.h"

#include <cmath>

namespace {

constexpr double kBytesPerMegabyte = 1024.0 * 1024.0;
constexpr double kTenThousand = 10000.0;  // 万

QString RateText(double per_second, ProgressUnit unit) {
  if (unit == ProgressUnit::Bytes) {
    return QStringLiteral("每秒 %1 MB").arg(per_second / kBytesPerMegabyte, 0, 'f', 1);
  }
  const QString what = unit == ProgressUnit::Frames  ? QStringLiteral("幅")
                       : unit == ProgressUnit::Rows ? QStringLiteral("行")
                                                    : QStringLiteral("列");
  // Tested before rounding, so 9999.6 stays below the limit and prints as 10000, while 32000
  // prints as 3.2 万.
  if (per_second >= kTenThousand) {
    return QStringLiteral("每秒 %1 万%2").arg(per_second / kTenThousand, 0, 'f', 1).arg(what);
  }
  return QStringLiteral("每秒 %1 %2").arg(std::llround(per_second)).arg(what);
}

// Whole seconds as "1 小时 2 分", "3 分 5 秒" or "12 秒".
QString DurationText(long long seconds) {
  // Leftover seconds are dropped: 7199 gives 1 小时 59 分.
  if (seconds >= 3600) return QStringLiteral("%1 小时 %2 分").arg(seconds / 3600).arg(seconds % 3600 / 60);
  if (seconds >= 60) return QStringLiteral("%1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
  return QStringLiteral("%1 秒").arg(seconds);
}

}  // namespace

QString ProgressRateText(std::uint64_t done, std::uint64_t total, double seconds, ProgressUnit unit) {
  // Keeps the rate above zero for the division below; the negated test also catches a NaN time.
  if (done == 0 || !(seconds > 0.0)) return QStringLiteral("正在估计速度…");
  const double rate = static_cast<double>(done) / seconds;
  QString text = RateText(rate, unit);
  // Also keeps the unsigned difference from wrapping when done passes total.
  if (total > done) {
    // Rounded up: "剩余约 1 秒" until the work is done.
    const double left = std::ceil(static_cast<double>(total - done) / rate);
    text += QStringLiteral("，剩余约 ") + DurationText(static_cast<long long>(left));
  } else if (total != 0) {
    // A total of 0 means unknown, so the line then ends after the rate.
    text += QStringLiteral("，即将完成");
  }
  return text;
}
