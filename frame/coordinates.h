// How the toolkit reads a real coordinate: one rule for every face.
//
// Real coordinates are not exact. A float cannot hold 40 + 1/48; Python and
// pandas write 17 digits ("39.041666666666664"); an extent widget writes nine
// decimals ("39.583333333"); a grid reprojected to a plane and back comes back
// a few nanometres off. The rule:
//
//   1. A coordinate's value is exact: a decimal text as written, a float as
//      its exact binary value, a layer vertex as its double after any CRS
//      transformation.
//   2. A value within kDegreeTolerance (1e-9 degree, about 0.1 mm on the
//      ground) of a whole unit (1/8", see frame/sheet.h) is that unit; any
//      other value is floored (toward minus infinity) to a whole unit. Both
//      are one formula: units = floor(28800 x (degrees + 1e-9)).
//   3. The series is 0 to 180 degrees east and 0 to 88 degrees north, after
//      step 2. A point outside it has no sheet, on all four sides alike; a
//      point on 180 degrees east or 88 degrees north is in the last sheet
//      (frame::SheetAt). A box is clipped to the series.
//   4. A box that lies wholly outside the series is refused, never answered
//      with no sheet or with sheets that do not exist.
//
// The window's five calculator pages and their batch files keep their own
// reading (whole seconds, truncated toward zero): see frame/angles.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace frame {

// The rule's tolerance, in degrees.
inline constexpr double kDegreeTolerance = 1e-9;

// Values beyond this many degrees (either sign) read as exactly this many:
// far outside the series, so that every answer stays the same, and far from
// any overflow of the units.
inline constexpr std::int64_t kSaturationDegrees = 1000000;

// Steps 1 and 2 for a float in degrees: true with the units in `units`;
// false for NaN and the infinities. Exact for every finite double, the
// tolerance's own bound included (-1e-9 as a double is 6e-26 degree beyond
// it). `floored`, if given, tells whether the value lies more than the
// tolerance above `units` (it was floored rather than taken as a unit): a
// value read as 180 degrees that was floored lies east of the series.
bool DegreesToUnits(double degrees, std::int64_t& units, bool* floored = nullptr);

// Steps 1 and 2 for a text, exactly from all its digits: decimal degrees with
// an optional sign and exponent ("116", "-0.5", "39.041666666666664",
// "1.5e-05", "4E1") or d/m/s with optional decimals of the second
// ("119/27/11.25", "-0/0/1.5"; minutes and seconds below 60). Digits on both
// sides of a "."; no blanks. False, with the reason in `why`, for anything
// else. A d/m/s value is read by the same rule (its tolerance is 1e-9 degree,
// 3.6e-6 second). `floored` as for DegreesToUnits.
bool TextToUnits(std::string_view text, std::int64_t& units, std::string* why = nullptr, bool* floored = nullptr);

// A point or a box of the series, in units.
struct UnitPoint {
  std::int32_t longitude = 0;
  std::int32_t latitude = 0;
  friend bool operator==(const UnitPoint&, const UnitPoint&) = default;
};
struct UnitBox {
  std::int32_t west = 0;
  std::int32_t east = 0;
  std::int32_t south = 0;
  std::int32_t north = 0;
  friend bool operator==(const UnitBox&, const UnitBox&) = default;
};

// Step 3 for a point: the point if it lies in the series (its edges
// included), else nothing and the reason in `why` ("longitude -0.00001 is west
// of the series (0 to 180 degrees east)"). A value beyond an edge by more
// than the tolerance is outside on every side: 180.00003 east and 88 + 2e-9
// north as much as -0.00001. The units forms take angles read by steps 1 and
// 2, with their `floored` flags (a reader that has no such flag passes false
// and must not give units on the east or north edge that it floored: such a
// reader can read those few values again with TextToUnits); the others read
// the values themselves.
std::optional<UnitPoint> SeriesPoint(std::int64_t longitude, std::int64_t latitude, std::string* why = nullptr,
                                     bool longitude_floored = false, bool latitude_floored = false);
// (The 32-bit form keeps a call with int32_t units off the double form.)
inline std::optional<UnitPoint> SeriesPoint(std::int32_t longitude, std::int32_t latitude, std::string* why = nullptr,
                                            bool longitude_floored = false, bool latitude_floored = false) {
  return SeriesPoint(std::int64_t{longitude}, std::int64_t{latitude}, why, longitude_floored, latitude_floored);
}
std::optional<UnitPoint> SeriesPoint(double longitude, double latitude, std::string* why = nullptr);
std::optional<UnitPoint> SeriesPointText(std::string_view longitude, std::string_view latitude,
                                         std::string* why = nullptr);

// Steps 3 and 4 for a box (each pair in either order): the box clipped to the
// series. Nothing, and the reason in `why`, when the box lies wholly outside:
// it does not meet the series, or it meets it only along its edge (a box of
// some width whose clipped width is 0, or likewise in height). A box of no
// width or height inside the series is kept: it is a line or a point. A
// side beyond the east or north edge by more than the tolerance lies beyond
// it: the units form takes the sides' `floored` flags as SeriesPoint does.
std::optional<UnitBox> SeriesBox(std::int64_t west, std::int64_t east, std::int64_t south, std::int64_t north,
                                 std::string* why = nullptr, bool west_floored = false, bool east_floored = false,
                                 bool south_floored = false, bool north_floored = false);
inline std::optional<UnitBox> SeriesBox(std::int32_t west, std::int32_t east, std::int32_t south, std::int32_t north,
                                        std::string* why = nullptr) {
  return SeriesBox(std::int64_t{west}, std::int64_t{east}, std::int64_t{south}, std::int64_t{north}, why);
}
std::optional<UnitBox> SeriesBoxText(std::string_view west, std::string_view east, std::string_view south,
                                     std::string_view north, std::string* why = nullptr);
std::optional<UnitBox> SeriesBox(double west, double east, double south, double north, std::string* why = nullptr);

}  // namespace frame
