// --scale and --old, shared by the verbs that take a scale (code, grid).
#pragma once

#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

#include "frame/sheet.h"

namespace cli {

struct ScaleOptions {
  std::int32_t scale = 0;
  bool old = false;
};

inline void AddScaleOptions(CLI::App& verb, ScaleOptions& options) {
  verb.add_option("-s,--scale", options.scale,
                  "Scale denominator: 1000000 500000 250000 100000 50000 25000 10000 5000, and 2000 1000 500 "
                  "in the new standard")
      ->required()
      ->option_text("S");
  verb.add_flag("--old", options.old, "Old standard (\"J-50-24-(1)\"); default the new one (\"K49H192097\")");
}

// The standard of the options; throws a usage error (status 2) for a scale
// the standard does not have.
inline frame::Standard CheckedStandard(const ScaleOptions& options) {
  const frame::Standard standard = options.old ? frame::Standard::Old : frame::Standard::New;
  if (!frame::IsSheetScale(options.scale, standard)) {
    throw CLI::ValidationError("--scale", "1:" + std::to_string(options.scale) + " is not a scale of the " +
                                              (options.old ? "old" : "new") + " standard");
  }
  return standard;
}

}  // namespace cli
