// --scale and --old, shared by the verbs that take a scale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "frame/sheet.h"

namespace cli {

struct ScaleOptions {
  std::int32_t scale = 0;
  bool old = false;
};

// A scale as users write it: "5000", "05000" (decimal, never octal), "1:5000",
// and in ten thousands "5万", "1:5万", "1:2.5万". Nothing else: no sign, no hex,
// no exponent, no blanks. nullopt for any other text or a value past 32 bits.
std::optional<std::int32_t> ReadScaleText(std::string_view text);

// The help text of --scale.
inline constexpr const char* kScaleHelp =
    "Scale denominator: 1000000 500000 250000 100000 50000 25000 10000 5000, and 2000 1000 500 in the new "
    "standard; also written 1:5000 or 1:5万";

// Adds -s,--scale (required) storing into `scale`.
void AddScaleOption(CLI::App& verb, std::int32_t& scale);

inline void AddScaleOptions(CLI::App& verb, ScaleOptions& options) {
  AddScaleOption(verb, options.scale);
  verb.add_flag("--old", options.old, "Old standard (\"J-50-24-(1)\"); default the new one (\"K49H192097\")");
}

// The standard of a scale; throws a usage error (status 2) for a scale the
// standard does not have.
frame::Standard CheckedStandard(std::int32_t scale, bool old);
inline frame::Standard CheckedStandard(const ScaleOptions& options) {
  return CheckedStandard(options.scale, options.old);
}

}  // namespace cli
