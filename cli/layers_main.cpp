// velmorin-cli-layers: the verbs of velmorin-cli that read and write GIS
// layers (cover, tag, export; shape_verbs.cpp), in a program of their own
// that links GDAL. velmorin-cli checks their arguments and hands them over
// unchanged; run on its own it takes the same arguments ("cover --scale
// 5000 county.shp").
#include <cstdio>
#include <exception>

#include <CLI/CLI.hpp>

#include "cli/output.h"
#include "cli/verbs.h"

int main(int argc, char** argv) {
  cli::Invocation invocation;
  invocation.argc = argc;
  invocation.argv = argv;
  CLI::App app("The GIS layer verbs of velmorin-cli", cli::kProgramName);
  app.require_subcommand(1);
  app.fallthrough(false);
  cli::AddShapeVerbs(app, invocation);
  cli::AddClipVerbs(app, invocation);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? cli::kExitOk : cli::kExitError;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", cli::kProgramName, e.what());
    return cli::kExitError;
  }
  return invocation.status;
}
