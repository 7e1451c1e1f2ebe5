// The verbs of velmorin-cli, one registration function per group (see the
// top of main.cpp). Each adds its subcommands to `app`; a subcommand's
// callback does its work and sets invocation.status.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/output.h"

namespace cli {

// batch-code, batch-range: the window's batch files (calculator/).
void AddBatchVerbs(CLI::App& app, Invocation& invocation);
// code: the sheet that holds a point, for one point or for stdin's records.
void AddCodeVerbs(CLI::App& app, Invocation& invocation);
// range, neighbours, convert, parents: what the toolkit knows of a sheet.
void AddSheetVerbs(CLI::App& app, Invocation& invocation);
// grid: the sheets that cover a box, as the count page lists them.
void AddGridVerbs(CLI::App& app, Invocation& invocation);

// cover, tag, export: the sheets of a boundary file, a sheet field on a
// layer, the count page's layer of a box (layers/).
void AddShapeVerbs(CLI::App& app, Invocation& invocation);

// In velmorin-cli (built without the GIS layers): replaces this process
// with velmorin-cli-layers on the same arguments, where the GIS verbs do
// their work; throws RunError when it is not installed or cannot start.
[[noreturn]] void RunInLayersProgram(const Invocation& invocation);

#ifndef VELMORIN_CLI_LAYERS
// The run of a GIS verb in velmorin-cli, whatever its arguments: the work is
// velmorin-cli-layers's. (Built with VELMORIN_CLI_LAYERS, each verb has its
// own Run for its arguments.)
template <class Arguments>
[[noreturn]] int Run(const Invocation& invocation, const Arguments&) {
  RunInLayersProgram(invocation);
}
#endif

// clip, split: a raster cut into sheets, a vector layer split by sheet
// (layers/clip.h, layers/split.h).
void AddClipVerbs(CLI::App& app, Invocation& invocation);

// Writes a bash completion script for `app`'s verbs and options to stdout.
void WriteBashCompletion(const CLI::App& app);

}  // namespace cli
