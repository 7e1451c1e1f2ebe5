// The plane sheets' forms of code, grid, range, neighbours and parents
// (plane_verbs.cpp): each verb calls its form when --grid names a plane
// system (plane_options.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/lines.h"
#include "cli/output.h"
#include "cli/plane_options.h"

namespace cli {

// code: the number of the sheet that holds X Y (metres), or of each stdin
// record "X Y" / "X,Y".
// Each reads and writes the files of `records` (stdin and stdout by default;
// -i, -o and --overwrite as for the geographic verbs).
int RunPlaneCode(const PlaneOptions& plane, std::int32_t scale, const std::optional<std::string>& x,
                 const std::optional<std::string>& y, Format format, bool strict, const LineOptions& lines,
                 const RecordOptions& records);
// grid: the sheets of a box WEST EAST SOUTH NORTH (metres: y, y, x, x).
int RunPlaneGrid(const PlaneOptions& plane, std::int32_t scale, const std::array<std::string, 4>& box, bool count,
                 Format format, const RecordOptions& records);
// range: the scale and edges of numbers from the arguments or stdin.
int RunPlaneRange(const PlaneOptions& plane, const std::vector<std::string>& numbers, Format format, bool strict,
                  const LineOptions& lines, const RecordOptions& records);
// neighbours, parents: of one number.
int RunPlaneNeighbours(const PlaneOptions& plane, const std::string& number, Format format,
                       const RecordOptions& records);
int RunPlaneParents(const PlaneOptions& plane, const std::string& number, Format format,
                    const RecordOptions& records);

}  // namespace cli
