// The computations behind the three calculator pages: the field texts in
// (narrow GBK bytes, as typed), the result texts out. No toolkit: the window
// fetches the texts, calls these and sets the texts they return.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/enumeration.h"

// A scale field as a signed 32-bit integer. Leading blanks (spaces and tabs)
// are skipped; then an optional "+" or "-" and decimal digits, or "$" and
// hexadecimal digits (either case). An empty text reads as 0. A text that is
// not such a number reads as its longest well-formed prefix: "12ab" -> 12,
// "10000.0" -> 10000, "-" and "abc" -> 0, "$" -> 0. Values beyond 32 bits
// wrap modulo 2^32: "4294967297" -> 1, "$1FFFFFFFF" -> -1. Never fails.
std::int32_t ReadScaleText(std::string_view text);

// The frame code page: the code of the frame of the scale that holds the
// point. With `degrees` the angles are decimal degrees (DegreeTextToSeconds,
// which may throw frame::FloatError), else degree/minute/second texts
// (DmsTextToSeconds); longitude first, then latitude. A scale the standard
// does not have gives "".
//   ("10000", "119.4532", "49.43213", true, New) -> "M50G062088"
std::string ComputeFrameCode(std::string_view scale, std::string_view longitude,
                             std::string_view latitude, bool degrees, frame::Standard standard);

// The frame range page's five result fields.
struct RangeTexts {
  std::string scale, long1, long2, lat1, lat2;
  friend bool operator==(const RangeTexts&, const RangeTexts&) = default;
};
// The frame range page: the code upper-cased (a..z only), decoded by the
// standard's decoder; the scale in plain decimal, the edges west, east, south,
// north as degree/minute/second texts, with tenths when the scale is 5000.
// Never fails.
//   ("k49h192097", New) -> {"5000", "111/0/0", "111/1/52.5", "40/0/0", "40/1/15"}
RangeTexts ComputeFrameRange(std::string_view code, frame::Standard standard);

// The frame count page: the grid of the frames of the scale that cover the
// box. The four angles are converted in the order long1, long2, lat1, lat2,
// as decimal degrees with `degrees` (which may throw frame::FloatError before
// anything is computed), else as degree/minute/second texts. The count field
// shows grid.Count(); the list shows grid.Lines() lines.
frame::FrameGrid ComputeFrameGrid(std::string_view scale, std::string_view long1,
                                  std::string_view long2, std::string_view lat1,
                                  std::string_view lat2, bool degrees, frame::Standard standard);
