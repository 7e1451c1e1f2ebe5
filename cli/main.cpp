// velmorin-cli: the sheet division on the command line.
//
// How the folder is built, so that a verb is added in a file of its own:
// - main.cpp (this file) makes the CLI11 application, calls one registration
//   function per verb group, parses the arguments and turns the outcome into
//   the exit status: 0 all answered, 1 some input refused, 2 a usage error
//   or a file that cannot be read or written.
// - verbs.h declares the registration functions `void AddXxxVerbs(CLI::App&,
//   Invocation&)`. Each group lives in its own file and adds its subcommands
//   with their options, a --help footer ending in an example, and a callback
//   that does the work and sets Invocation::status:
//     batch_verbs.cpp  batch-code, batch-range (calculator/'s batch files)
//     code_verbs.cpp   code (one point, or stdin's records on every core)
//     sheet_verbs.cpp  range, neighbours, convert, parents (frame/sheet.h)
//     grid_verbs.cpp   grid (the count page's numbered lines)
//     shape_verbs.cpp  cover, tag, export (layers/: boundaries and layers),
//                      which run in velmorin-cli-layers (layers_main.cpp)
//                      so that this program does not load GDAL
//   A new group (say layers_verbs.cpp with cover, tag, export) adds its file
//   to cli/CMakeLists.txt, its declaration to verbs.h and one call below.
// - output.h is what the verbs share: the exit statuses, --format and the
//   record writer (text, TSV, CSV as RFC 4180 has it, JSON Lines),
//   buffered stdout, the "stdin:LINE: reason" messages and --strict, and
//   RunError for failures that end the run with status 2.
// - lines.h answers stdin's lines in blocks on every core and writes the
//   answers in order (byte for byte what one core writes); code, range,
//   convert and batch-range use it. scale_option.h is --scale and --old.
// - completion.cpp writes the bash completion script from the verbs and
//   options registered here; the build installs it and a man page made by
//   help2man from --help.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/output.h"
#include "cli/platform.h"
#include "cli/system.h"
#include "cli/verbs.h"

namespace {

// The edit distance of two names (insertions, deletions, changes, swaps of
// two neighbours), for the nearest verb to a mistyped one.
std::size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The first argument that is not an option is the verb: when it names none,
// the message names the nearest verb. Returns true when it did.
bool RefusedUnknownVerb(const CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("-")) {
      if (arg == "--") return false;
      continue;
    }
    std::string nearest;
    std::size_t best = 0;
    for (const CLI::App* verb : app.get_subcommands([](const CLI::App*) { return true; })) {
      if (verb->get_name() == arg) return false;
      const std::size_t d = Distance(arg, verb->get_name());
      if (nearest.empty() || d < best) {
        nearest = verb->get_name();
        best = d;
      }
    }
    const std::string text = cli::ShownText(arg);
    std::fprintf(stderr, "%s: \"%s\" is not a verb; did you mean \"%s\"? (%s --help lists the verbs)\n",
                 cli::kProgramName, text.c_str(), nearest.c_str(), cli::kProgramName);
    return true;
  }
  return false;
}

// The toolkit's file messages give the system errors they have no text for
// as a number ("I/O error 21", as the window shows them); the command line
// writes the system's text instead ("Is a directory").
std::string Readable(std::string message) {
  static constexpr std::string_view kNumbered = "I/O error ";
  for (std::size_t at = message.find(kNumbered); at != std::string::npos; at = message.find(kNumbered, at + 1)) {
    std::size_t end = at + kNumbered.size();
    int error = 0;
    while (end < message.size() && message[end] >= '0' && message[end] <= '9' && error < 100000) {
      error = error * 10 + (message[end++] - '0');
    }
    if (end == at + kNumbered.size()) continue;
    message.replace(at, end - at, std::strerror(error));
  }
  return message;
}

// --help and --version print to stdout: a write that fails there (a full
// disk, /dev/full) is a failure, status 2.
int StdoutStatus(int status) {
  std::cout.flush();
  const bool failed = !std::cout.good() || std::fflush(stdout) != 0;
  if (failed) {
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "%s: stdout: %s\n", cli::kProgramName, std::strerror(error));
    return cli::kExitError;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  cli::StartProcess(argc, argv);  // the heap; on Windows UTF-8 arguments, binary stdio
  cli::Invocation invocation;
  invocation.argc = argc;
  invocation.argv = argv;
  CLI::App app("The sheets of China's national basic-scale topographic map series, 1:1,000,000 to 1:500, "
               "in the new standard (\"K49H192097\") and the old one (\"J-50-24-(1)\")",
               cli::kProgramName);
  app.set_version_flag("--version", std::string(cli::kProgramName) + " " VELMORIN_VERSION);
  app.require_subcommand(1);
  app.fallthrough(false);
  // "/data/in.txt" is a file name on every system (CLI11 would read it as
  // an option "/data" on Windows); set before the verbs, which inherit it.
  app.allow_windows_style_options(false);

  cli::AddCodeVerbs(app, invocation);
  cli::AddSheetVerbs(app, invocation);
  cli::AddGridVerbs(app, invocation);
  cli::AddBatchVerbs(app, invocation);
  cli::AddShapeVerbs(app, invocation);
  cli::AddClipVerbs(app, invocation);

  app.add_flag_callback(
         "--bash-completion",
         [&app] {
           cli::WriteBashCompletion(app);
           throw CLI::Success();
         },
         "Write a bash completion script to stdout")
      ->group("");
  app.footer(
      "Angles are decimal degrees (\"119.4532\") or d/m/s (\"119/27/11.25\"), east and north positive.\n"
      "Run \"velmorin-cli VERB --help\" for a verb's options and an example.\n\n"
      "Exit status (every verb):\n" +
      std::string(cli::kExitStatusTable));

  if (RefusedUnknownVerb(app, argc, argv)) return cli::kExitError;
  // Ctrl+C and the like stop a run between blocks, leaving whole lines.
  cli::CatchStopSignals();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    errno = 0;
    const int status = app.exit(e);
    return StdoutStatus(status == 0 ? cli::kExitOk : cli::kExitError);
  } catch (const cli::Stopped& e) {
    std::fprintf(stderr, "%s: %s\n", cli::kProgramName, e.what());
    return cli::StopStatus(e.Signal());
  } catch (const cli::RunError& e) {
    std::fprintf(stderr, "%s: %s\n", cli::kProgramName, Readable(e.what()).c_str());
    return cli::kExitError;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", cli::kProgramName, e.what());
    return cli::kExitError;
  }
  return invocation.status;
}
