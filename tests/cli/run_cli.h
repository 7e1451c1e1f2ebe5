// Runs the real velmorin-cli executable (VELMORIN_CLI_PATH) with arguments
// and stdin bytes, and collects its exit status, stdout and stderr.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/test_files.h"

extern char** environ;

namespace run_cli {

struct Result {
  int status = -1;  // the exit status; -1 if the program did not exit normally
  std::string out;
  std::string err;
};

// The program under test: this build's, or another build of it named by
// VELMORIN_CLI_UNDER_TEST (the Windows build run through wine, see
// tests/cross/).
inline std::filesystem::path Program() {
  const char* other = std::getenv("VELMORIN_CLI_UNDER_TEST");
  return other != nullptr && *other != '\0' ? std::filesystem::path(other) : std::filesystem::path(VELMORIN_CLI_PATH);
}

// Runs the program with `args`: stdin from `input` (written to a file
// first) or from `stdin_path` if given, stdout and stderr to files (stdout to
// `stdout_path` if given; the result's `out` is then empty).
inline Result RunCli(const std::vector<std::string>& args, const std::string& input = "",
                     const std::string& stdout_path = "", const std::string& stdin_path = "") {
  test_files::ScratchDir dir;
  const std::string in = (dir / "stdin").string();
  const std::string out = (dir / "stdout").string();
  const std::string err = (dir / "stderr").string();
  test_files::WriteFile(in, input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdin_path.empty() ? in.c_str() : stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path.empty() ? out.c_str() : stdout_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string program = Program().string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  int wstatus = 0;
  if (waitpid(pid, &wstatus, 0) != pid) throw std::runtime_error("waitpid failed");
  Result r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  if (stdout_path.empty()) r.out = test_files::ReadFile(out);
  r.err = test_files::ReadFile(err);
  return r;
}

// Runs a bash script with the program's folder first on PATH and the file
// "input" (holding `input`) in its working folder; its stdout, stderr and
// exit status.
inline Result RunShell(const std::string& script, const std::string& input = "") {
  test_files::ScratchDir dir;
  test_files::WriteFile(dir / "input", input);
  test_files::WriteFile(dir / "script.sh", "PATH='" + Program().parent_path().string() + "':$PATH\ncd '" +
                                               dir.path().string() + "'\n" + script + "\n");
  const std::string command = "bash '" + (dir / "script.sh").string() + "' > '" + (dir / "stdout").string() +
                              "' 2> '" + (dir / "stderr").string() + "'";
  const int rc = std::system(command.c_str());
  Result r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = test_files::ReadFile(dir / "stdout");
  r.err = test_files::ReadFile(dir / "stderr");
  return r;
}

}  // namespace run_cli
