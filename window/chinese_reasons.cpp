/*
 * Reads what users type and words the answers in Chinese. NormalizeTypedText brings full-width
 * input to ASCII, and ReadTypedScale builds on it to get an exact denominator; ChineseScaleText
 * goes the other way, from a denominator to text. SheetRefusalChinese chooses a sentence by the
 * kind of refusal and fills it from the small word functions, with Place naming the character
 * where reading stopped. The functions keep no state between calls.
 */
#include "window/chinese_reasons.h"

#include <QRegularExpression>
#include <QStringList>

#include "frame/sheet.h"

// After trimming, each character is replaced by exactly one other, so character positions in the
// result still match the trimmed input. A full-width space inside the text is left as it is.
QString NormalizeTypedText(const QString& text) {
  QString out = text.trimmed();
  for (QChar& c : out) {
    const char16_t u = c.unicode();
    // The full-width forms run parallel to ASCII 0x21 to 0x7E: U+FF2B is 0x2A past U+FF01, and
    // 0x2A + 0x21 = 0x4B, the letter K.
    if (u >= 0xFF01 && u <= 0xFF5E) c = QChar(static_cast<char16_t>(u - 0xFF01 + 0x21));
    else if (u == 0x3010) c = QLatin1Char('[');
    else if (u == 0x3011) c = QLatin1Char(']');
    else if ((u >= 0x2010 && u <= 0x2015) || u == 0x2212) c = QLatin1Char('-');
  }
  return out;
}

namespace {

QString FieldWord(frame::SheetField field) {
  switch (field) {
    case frame::SheetField::kRow: return QStringLiteral("行号");
    case frame::SheetField::kColumn: return QStringLiteral("列号");
    case frame::SheetField::kZone: return QStringLiteral("带号");
    case frame::SheetField::kNumber: return QStringLiteral("序号");
  }
  return {};
}

// Must give a non-empty text for every expectation in use, because SheetRefusalChinese looks at
// its first character. A new SheetExpectation therefore needs a case here.
QString ExpectationWords(const frame::SheetRefusal& r) {
  using frame::SheetExpectation;
  switch (r.expected) {
    case SheetExpectation::kRowLetter: return QStringLiteral("行号字母 A～V");
    case SheetExpectation::kDashAfterRowLetter: return QStringLiteral("行号字母后的“-”");
    case SheetExpectation::kEndOrScaleLetter: return QStringLiteral("编码结束，或比例尺代码 A～K");
    // With 3 digits and the row field this gives "3 位数字的行号".
    case SheetExpectation::kDigits: return QStringLiteral("%1 位数字的%2").arg(r.digits).arg(FieldWord(r.field));
    case SheetExpectation::kEndOrDash: return QStringLiteral("编码结束，或“-”");
    case SheetExpectation::kQuarterParenOrNumber: return QStringLiteral("字母 A～D、“(”或数字 1～144");
    case SheetExpectation::kNumber: return QStringLiteral("数字 1～%1").arg(r.last);
    case SheetExpectation::kCloseParen: return QStringLiteral("“)”");
    case SheetExpectation::kCloseBracket: return QStringLiteral("“]”");
    case SheetExpectation::kQuarterOrParen: return QStringLiteral("字母 A～D 或“(”");
    case SheetExpectation::kLowerQuarter: return QStringLiteral("字母 a～d");
  }
  return {};
}

QString PartWords(frame::SheetCodePart part) {
  switch (part) {
    case frame::SheetCodePart::kColumn: return QStringLiteral("列号");
    case frame::SheetCodePart::kCloseParen: return QStringLiteral("“)”");
    case frame::SheetCodePart::kCloseBracket: return QStringLiteral("“]”");
    case frame::SheetCodePart::kLetter500000: return QStringLiteral("1:50万的字母");
    case frame::SheetCodePart::kLetter5000: return QStringLiteral("1:5000 的字母");
    case frame::SheetCodePart::kNumber25000: return QStringLiteral("1:2.5万的数字");
  }
  return {};
}

// A character as a reason shows it: itself in quotes, a blank or a control
// character by name.
QString CharacterWords(char32_t c) {
  if (c == U' ') return QStringLiteral("空格");
  // Tested before the control characters, whose range includes the tab.
  if (c == U'\t') return QStringLiteral("制表符");
  if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
    // Padded to four hex digits and put in upper case: 0x1b becomes U+001B.
    return QStringLiteral("控制字符 U+%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
  }
  return QStringLiteral("“%1”").arg(QString::fromUcs4(&c, 1));
}

// "第 7 个字符“（”" or "编码在第 6 个字符后结束": where the reader stopped.
QString Place(const QList<uint>& shown, std::string_view read, std::size_t position) {
  // `position` counts bytes of the UTF-8 text `read`, while the user is told characters of
  // `shown`; the two must hold the same characters one for one.
  if (position >= read.size()) return QStringLiteral("编码在第 %1 个字符后结束").arg(shown.size());
  // Characters before the byte: the UTF-8 bytes that start one.
  qsizetype index = 0;
  for (std::size_t i = 0; i < position; ++i) {
    // Continuation bytes have the form 10xxxxxx and are not counted. For "中K" and position 3, only
    // the first of three bytes counts, so index is 1 and the second character, K, is named.
    if ((static_cast<unsigned char>(read[i]) & 0xC0) != 0x80) ++index;
  }
  const char32_t c = index < shown.size() ? static_cast<char32_t>(shown[index]) : U'?';
  return QStringLiteral("第 %1 个字符%2").arg(index + 1).arg(CharacterWords(c));
}

}  // namespace

QString SheetRefusalChinese(const QString& shown, std::string_view read, const frame::SheetRefusal& r) {
  using frame::SheetRefusalKind;
  // As UCS-4 a character outside the basic plane is one entry, not a surrogate pair, which agrees
  // with the count of UTF-8 start bytes in Place.
  const QList<uint> characters = shown.toUcs4();
  switch (r.kind) {
    case SheetRefusalKind::kNone: return {};
    case SheetRefusalKind::kEmpty: return QStringLiteral("编码为空，应以行号字母 A～V 开头");
    case SheetRefusalKind::kExpected:
      // The middle argument puts a space before an expectation that starts with an ASCII
      // character, such as "3 位数字", and none before Chinese text.
      return QStringLiteral("%1，此处应为%2%3")
          .arg(Place(characters, read, r.position),
               ExpectationWords(r).front().unicode() < 0x80 ? QStringLiteral(" ") : QString(), ExpectationWords(r));
    case SheetRefusalKind::kRowLetterPastV:
      return QStringLiteral("行号字母 %1 超过了 V（图幅系列北至 88°）").arg(QLatin1Char(r.letter));
    case SheetRefusalKind::kZoneWest:
      return QStringLiteral("带号 %1 在 0° 以西（带号为 31～60）").arg(QString::fromStdString(r.text));
    case SheetRefusalKind::kZonePast:
      return QStringLiteral("带号 %1 超过了 60（图幅系列东至 180°）").arg(QString::fromStdString(r.text));
    case SheetRefusalKind::kLeadingZero:
      return QStringLiteral("%1：%2不能以 0 开头").arg(Place(characters, read, r.position), ExpectationWords(r));
    case SheetRefusalKind::kTooManyDigits:
      return QStringLiteral("%1：%2多于三位").arg(Place(characters, read, r.position), ExpectationWords(r));
    case SheetRefusalKind::kBeforeFirst:
      // The first number is shown as wide as the typed one: "000" gives two zeros and a 1, so
      // "001".
      return QStringLiteral("%1 %2 小于第一个 %3")
          .arg(FieldWord(r.field), QString::fromStdString(r.text),
               QString(r.text.size() > 0 ? static_cast<qsizetype>(r.text.size() - 1) : 0, QLatin1Char('0')) +
                   QLatin1Char('1'));
    case SheetRefusalKind::kPastLast:
      return QStringLiteral("%1 %2 超过了 %3 的最大值 %4")
          .arg(FieldWord(r.field))
          .arg(r.value)
          .arg(ChineseScaleText(r.scale))
          .arg(r.last);
    case SheetRefusalKind::kExpectedEnd:
      return QStringLiteral("%1：%2之后编码应当结束").arg(Place(characters, read, r.position), PartWords(r.after));
  }
  return {};
}

// Uses 万 only for whole thousands from 10000 up, so one decimal is always enough: 25000 gives 25
// thousands, then 2 and remainder 5, "1:2.5万". 5000 and 12345 stay plain numbers.
QString ChineseScaleText(std::int32_t scale) {
  if (scale >= 10000 && scale % 1000 == 0) {
    // 10000 and more in 万: 1:100万, 1:2.5万.
    const std::int32_t thousands = scale / 1000;
    QString wan = QString::number(thousands / 10);
    if (thousands % 10 != 0) wan += QLatin1Char('.') + QString::number(thousands % 10);
    return QStringLiteral("1:%1万").arg(wan);
  }
  return QStringLiteral("1:%1").arg(scale);
}

// Takes "5000", "1:25,000", "1/5000" or "2.5万" and returns the denominator, or nothing if the text
// has another form or the value is not a whole number in range.
std::optional<std::int32_t> ReadTypedScale(const QString& text) {
  QString t = NormalizeTypedText(text);
  t.replace(QChar(0xFF1A), QLatin1Char(':'));  // full-width colon (normalised above too)
  t.remove(QLatin1Char(' '));
  t.remove(QLatin1Char(','));
  // \d matches only ASCII digits by default, which the digit arithmetic below depends on.
  static const QRegularExpression kForm(QStringLiteral("^(?:1[:/])?(\\d+(?:\\.\\d+)?)(万|千)?$"));
  const QRegularExpressionMatch match = kForm.match(t);
  if (!match.hasMatch()) return std::nullopt;
  const QString number = match.captured(1);
  const QString unit = match.captured(2);
  const std::int64_t factor = unit == QStringLiteral("万") ? 10000 : unit == QStringLiteral("千") ? 1000 : 1;
  // Exact: digits before and after the point, no floating point.
  const qsizetype dot = number.indexOf(QLatin1Char('.'));
  const QString whole = dot < 0 ? number : number.left(dot);
  const QString fraction = dot < 0 ? QString() : number.mid(dot + 1);
  // Ten digits times 10000 stay far inside 64 bits, and 万 has only four decimal places that are
  // whole units.
  if (whole.size() > 10 || fraction.size() > 4) return std::nullopt;
  std::int64_t value = whole.toLongLong() * factor;
  std::int64_t scale = factor;
  for (const QChar digit : fraction) {
    // For 2.5万, value starts at 20000, scale drops from 10000 to 1000, and 5 × 1000 makes 25000.
    // Without a unit the factor is 1, so even "5000.0" is refused.
    if (scale % 10 != 0) return std::nullopt;  // a fraction of the last unit
    scale /= 10;
    value += (digit.unicode() - u'0') * scale;
  }
  // Refuses zero, and anything the 32-bit result could not hold, before the cast.
  if (value <= 0 || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

QString ScaleListChinese(frame::Standard standard) {
  QStringList scales;
  for (const std::int32_t scale : frame::SheetScales(standard)) scales << ChineseScaleText(scale);
  return scales.join(QStringLiteral("、"));
}
