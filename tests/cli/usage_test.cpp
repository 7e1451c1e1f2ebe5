// The program's frame: usage errors (status 2), --help of every verb with an
// example, --version, the bash completion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/run_cli.h"
#include "tests/test_files.h"

namespace {

using run_cli::RunCli;

// The help tests below loop over this table, so a verb added here needs its own line in the top
// --help and an example that runs. The verbs cover, tag and export stay out, because a build
// without the GIS layers answers their --help with a notice instead.
const char* const kVerbs[] = {"code",      "range", "neighbours", "convert", "parents",
                              "grid",      "batch-code", "batch-range"};

TEST(Usage, ErrorsGiveStatusTwoAndAMessage) {
  const std::vector<std::vector<std::string>> cases = {
      {},                                       // no verb
      {"no-such-verb"},
      {"batch-code"},                           // no IN OUT
      {"batch-code", "-"},                      // no OUT
      {"batch-code", "-", "-", "extra"},
      {"batch-range", "--no-such-option", "-", "-"},
      {"--no-such-option"},
  };
  for (const auto& args : cases) {
    // The arguments are joined only to label a failure; the first case, with no arguments, has an
    // empty label.
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const run_cli::Result r = RunCli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
}

TEST(Usage, EveryVerbHasHelpWithAnExample) {
  const run_cli::Result top = RunCli({"--help"});
  EXPECT_EQ(top.status, 0);
  for (const char* verb : kVerbs) {
    SCOPED_TRACE(verb);
    // The line break, the indent and the trailing blank tie the match to a whole verb at the start
    // of a line. Without them "code" would also be found inside "batch-code".
    EXPECT_NE(top.out.find(std::string("\n  ") + verb + " "), std::string::npos);
    const run_cli::Result r = RunCli({verb, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(std::string("Usage: velmorin-cli ") + verb), std::string::npos);
    const std::size_t example = r.out.find("\nExample:\n  ");
    ASSERT_NE(example, std::string::npos);
    // The search starts at the example, since the usage line above it holds the same words and
    // would satisfy the check by itself.
    EXPECT_NE(r.out.find(std::string("velmorin-cli ") + verb, example), std::string::npos);
  }
}

// Each verb's --help ends with an example: commands ("velmorin-cli ..." or a
// pipe into it) and the lines they print. Every example runs and prints
// exactly what its help shows.
TEST(Usage, HelpExamplesRunAsShown) {
  // This directory goes first on PATH in the scripts below, so that the bare "velmorin-cli" of an
  // example runs the program under test and not an installed one.
  const std::string dir = run_cli::Program().parent_path().string();
  for (const char* verb : kVerbs) {
    SCOPED_TRACE(verb);
    const std::string help = RunCli({verb, "--help"}).out;
    const std::size_t at = help.find("\nExample:\n");
    ASSERT_NE(at, std::string::npos);
    std::vector<std::pair<std::string, std::string>> runs;  // command, expected output
    // 10 is the length of "\nExample:\n", so reading starts at the first line of the example.
    std::size_t pos = at + 10;
    while (pos < help.size()) {
      std::size_t end = help.find('\n', pos);
      if (end == std::string::npos) end = help.size();
      const std::string line = help.substr(pos, end - pos);
      pos = end + 1;
      // The first line without the two-blank indent, an empty one included, ends the example.
      if (line.rfind("  ", 0) != 0) break;
      const std::string text = line.substr(2);
      // A line that starts with the program or pipes into it opens a new run; any other line is
      // added to the expected output of the run before it. An output line of that shape would
      // therefore be taken for a command.
      if (text.rfind("velmorin-cli ", 0) == 0 || text.find("| velmorin-cli ") != std::string::npos) {
        runs.emplace_back(text, "");
      } else {
        ASSERT_FALSE(runs.empty()) << line;
        runs.back().second += text + "\n";
      }
    }
    // An example without a command would otherwise pass with nothing run.
    ASSERT_FALSE(runs.empty());
    for (const auto& [command, expected] : runs) {
      SCOPED_TRACE(command);
      test_files::ScratchDir scratch;
      const std::string script = (scratch / "example.sh").string();
      const std::string out = (scratch / "out").string();
      // The command goes through a script file, so its own quotes and pipes need no escaping
      // inside the std::system call.
      test_files::WriteFile(script, "PATH='" + dir + "':$PATH\n" + command + "\n");
      EXPECT_EQ(std::system(("bash " + script + " > " + out).c_str()), 0);
      std::string got = test_files::ReadFile(out);
      // The batch files end their lines in CR LF; the help shows them without.
      std::erase(got, '\r');
      EXPECT_EQ(got, expected);
    }
  }
}

// Scales as users write them, decimal only; anything else refused by name.
TEST(Usage, ScaleTexts) {
  // The "1:" and leading zeros change nothing: "5000", "05000" and "1:5000" give one code. A
  // fraction passes only with the multi-byte suffix; the bare "2.5" is among the refused texts
  // below.
  const std::pair<const char*, const char*> accepted[] = {
      {"5000", "K50H192065"}, {"05000", "K50H192065"}, {"1:5000", "K50H192065"},
      {"1:5\xE4\xB8\x87", "K50E024009"}, {"5\xE4\xB8\x87", "K50E024009"}, {"1:2.5\xE4\xB8\x87", "K50F048017"},
  };
  for (const auto& [text, code] : accepted) {
    SCOPED_TRACE(text);
    const run_cli::Result r = RunCli({"code", "-s", text, "116", "40"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(code) + "\n");
  }
  for (const char* text : {"0x1388", "5e3", "+5000", "-5000", " 5000", "5000.0", "1:", "2.5", "1:2.55\xE4\xB8\x87",
                           "99999999999", "5000\x1b[31m"}) {
    SCOPED_TRACE(text);
    std::vector<std::vector<std::string>> runs = {{"code", "116", "40"}, {"grid", "116", "117", "40", "41"}};
#ifdef VELMORIN_TEST_LAYERS
    runs.push_back({"cover", "-"});
    runs.push_back({"export", "116", "117", "40", "41", "-o", "never.gpkg"});
#endif
    // Taken by value, because the option is inserted into the copy: {"code", "116", "40"} becomes
    // code -s TEXT 116 40.
    for (std::vector<std::string> args : runs) {
      const std::string verb = args[0];
      args.insert(args.begin() + 1, {"-s", text});
      const run_cli::Result r = RunCli(args);
      EXPECT_EQ(r.status, 2) << verb;
      EXPECT_NE(r.err.find("--scale"), std::string::npos) << verb << ": " << r.err;
      // The last text carries a raw escape byte; a message that echoed it unchanged could recolour
      // the user's terminal.
      EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << verb << ": " << r.err;
    }
  }
}

TEST(Usage, UnknownVerbAndFormatInPlainWords) {
  run_cli::Result r = RunCli({"cde", "-s", "5000", "1", "2"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("\"cde\" is not a verb; did you mean \"code\"?"), std::string::npos) << r.err;
  r = RunCli({"neighbors", "J50"});
  EXPECT_NE(r.err.find("did you mean \"neighbours\"?"), std::string::npos) << r.err;
  r = RunCli({"code", "-s", "5000", "--format", "xml", "116", "40"});
  EXPECT_EQ(r.status, 2);
  // The refusal has to name both the format asked for and what this verb can write.
  EXPECT_NE(r.err.find("--format xml: this verb cannot write that format; it writes text"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
}

// --help and --version that cannot be written fail.
TEST(Usage, HelpAndVersionFailOnAFullDisk) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"--version"}, {"code", "--help"}, {"-h"}}) {
    SCOPED_TRACE(args[0]);
    // Every write to /dev/full fails for lack of space. With buffered output the error may show
    // only at the flush, so a program that ignored it there would still end with status 0.
    const run_cli::Result r = RunCli(args, "", "/dev/full");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  }
}

#ifndef VELMORIN_TEST_LAYERS
// Without the GIS layers cover, tag and export are listed, say what they
// need, and stop with status 2.
TEST(Usage, LayerVerbsWithoutTheLayers) {
  for (const char* verb : {"cover", "tag", "export"}) {
    SCOPED_TRACE(verb);
    run_cli::Result r = RunCli({verb, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("built without the GIS layers"), std::string::npos) << r.out;
    // One argument list serves all three verbs, and x.shp is not created here: the answer must be
    // about the missing layers, not about the file.
    r = RunCli({verb, "-s", "5000", "x.shp"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("-DVELMORIN_LAYERS=ON"), std::string::npos) << r.err;
  }
}
#endif

// One table of exit statuses, in the program's --help.
TEST(Usage, ExitStatusTable) {
  const run_cli::Result r = RunCli({"--help"});
  // Each row is matched from its line break with its exact column spacing, so realigning the table
  // in the help means changing these texts too.
  for (const char* row : {"\n  0      done", "\n  1      some input refused", "\n  2      usage error",
                          "\n  128+N  stopped by signal N"}) {
    EXPECT_NE(r.out.find(row), std::string::npos) << row;
  }
}

TEST(Usage, Version) {
  const run_cli::Result r = RunCli({"--version"});
  EXPECT_EQ(r.status, 0);
  // VELMORIN_VERSION must be a string literal, as the compiler joins it with its neighbours.
  EXPECT_EQ(r.out, "velmorin-cli " VELMORIN_VERSION "\n");
}

// The installed completion script completes verbs and a verb's options.
TEST(Usage, BashCompletion) {
  struct Case {
    std::string words;  // the command line so far, the last word being completed
    std::string expected;
  };
  const Case cases[] = {
      {"velmorin-cli batch-r", "batch-range"},
      {"velmorin-cli batch-code --o", "--old --overwrite"},
      {"velmorin-cli --vers", "--version"},
      // File names: a verb's -o and cover's BOUNDARY.
      {"velmorin-cli code -s 5000 -o sheets.t", "sheets.txt"},
#ifdef VELMORIN_TEST_LAYERS
      {"velmorin-cli cover -s 5000 sheets.t", "sheets.txt"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    // The script does what bash does on Tab: it splits the line into COMP_WORDS, points COMP_CWORD
    // at the last word, calls the completion function and prints COMPREPLY joined by blanks. For
    // "velmorin-cli batch-r" the index is 1. The order of the candidates counts, as in "--old
    // --overwrite".
    const std::string script = std::string("source '") + VELMORIN_CLI_COMPLETION +
                               "'; COMP_WORDS=(" + c.words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                               "_velmorin_cli; echo \"${COMPREPLY[*]}\"";
    test_files::ScratchDir dir;
    const std::string out = (dir / "out").string();
    // The file must exist before the script runs, since the file name cases complete "sheets.t"
    // from the current directory.
    test_files::WriteFile(dir / "sheets.txt", "");
    // The quoted EOS keeps the outer shell from expanding the script's own $ and quotes; the inner
    // bash gets the text as one argument.
    const int rc = std::system(("cd '" + dir.path().string() + "' && bash -c \"$(cat <<'EOS'\n" + script +
                                "\nEOS\n)\" > " + out)
                                   .c_str());
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(test_files::ReadFile(out), c.expected + "\n");
  }
}

}  // namespace
