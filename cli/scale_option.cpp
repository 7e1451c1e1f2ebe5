/*
 * Turns the text of --scale into a denominator while the command line is parsed, and leaves the
 * question whether a standard has that scale to a second check, made once --old is known too.
 */
#include "cli/scale_option.h"

#include "cli/output.h"

namespace cli {

std::optional<std::int32_t> ReadScaleText(std::string_view text) {
  if (text.starts_with("1:")) text.remove_prefix(2);
  static constexpr std::string_view kTenThousand = "\xE4\xB8\x87";  // 万
  const bool ten_thousands = text.ends_with(kTenThousand);
  if (ten_thousands) text.remove_suffix(kTenThousand.size());
  std::uint64_t value = 0;
  std::uint64_t divisor = 1;  // 10^(decimals), for "2.5万"
  bool point = false, digits = false;
  for (const char c : text) {
    // A point is taken only before 万, once, and after a digit: "2.5" alone and ".5万" are refused.
    if (c == '.' && ten_thousands && !point && digits) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digits = true;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (point) divisor *= 10;
    // Checked at each digit, so neither the next step nor the later multiplication by 10'000 can
    // overflow 64 bits; a fifth decimal is refused too.
    if (value > (std::uint64_t{1} << 40) || divisor > 10'000) return std::nullopt;
  }
  // Refuses text without digits ("1:", "万") and a point with no decimals ("5.万").
  if (!digits || (point && divisor == 1)) return std::nullopt;
  // "2.5万" arrives as value 25, divisor 10: 250000 / 10 = 25000.
  if (ten_thousands) {
    value *= 10'000;
    if (value % divisor != 0) return std::nullopt;
    value /= divisor;
  }
  if (value > static_cast<std::uint64_t>(INT32_MAX)) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

void AddScaleOption(CLI::App& verb, std::int32_t& scale) {
  // Taken as text so that ReadScaleText alone decides what is accepted; `scale` is captured by
  // reference and must outlive the parse.
  verb.add_option_function<std::string>(
          "-s,--scale",
          [&scale](const std::string& text) {
            const std::optional<std::int32_t> value = ReadScaleText(text);
            if (!value) {
              throw CLI::ValidationError("--scale " + ShownText(text) + ": not a scale; write the denominator in decimal "
                                         "digits (5000), or 1:5000 or 1:5万");
            }
            scale = *value;
          },
          kScaleHelp)
      ->required()
      ->option_text("S");
}

frame::Standard CheckedStandard(std::int32_t scale, bool old) {
  const frame::Standard standard = old ? frame::Standard::Old : frame::Standard::New;
  if (!frame::IsSheetScale(scale, standard)) {
    throw CLI::ValidationError("--scale", "1:" + std::to_string(scale) + " is not a scale of the " +
                                              (old ? "old" : "new") + " standard");
  }
  return standard;
}

}  // namespace cli
