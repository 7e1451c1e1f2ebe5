// The sixth tab's words in Chinese: the toolkit's refusals worded from its
// reason codes (frame/sheet_refusal.h), and the forms of text that a Chinese
// input method or a paste gives, read as the ASCII the toolkit takes.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

#include "frame/enumeration.h"
#include "frame/sheet_refusal.h"

// The text as the toolkit reads it: blanks around it dropped (the
// ideographic space too), full-width forms (（）［］－, digits, letters) and
// the brackets 【】 and dashes that input methods give as their ASCII
// characters. Blanks inside stay (the toolkit refuses them).
QString NormalizeTypedText(const QString& text);

// The reason `refusal` for the text `shown` (what the user typed, blanks
// around it dropped), which was read as `read` (its UTF-8 after
// NormalizeTypedText; one character of `shown` per character of `read`): the
// character at fault shown as typed, positions counted in characters.
QString SheetRefusalChinese(const QString& shown, std::string_view read, const frame::SheetRefusal& refusal);

// "1:5000" as the picture and the pages write scales in Chinese: 1:100万,
// 1:2.5万, 1:5000.
QString ChineseScaleText(std::int32_t scale);

// A scale as typed into a scale field: "5000", "1:5000", "1：5000", "1:5万",
// "5万", "2.5万", "1:100万", "1/5000", full-width digits too. Nothing for a
// text that is none of these or not a whole denominator.
std::optional<std::int32_t> ReadTypedScale(const QString& text);

// The standard's scales as a list for a message: "1:100万、1:50万、…、1:500".
QString ScaleListChinese(frame::Standard standard);
