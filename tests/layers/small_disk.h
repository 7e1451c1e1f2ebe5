// A small full disk for the layer tests: a tmpfs mounted on a scratch folder
// in a child process's own mount namespace.
#pragma once

#include <filesystem>
#include <functional>
#include <exception>
#include <optional>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace small_disk {

// Runs `save` in a child process that sees `folder` as a tmpfs of `size`
// ("size=4m") and gives back the text `save` returns, with " (files left)"
// after it when the folder is not empty afterwards (and the signal that
// killed the child, if one did). Nothing when no tmpfs
// can be mounted here (that needs root).
inline std::optional<std::string> SaveOnSmallDisk(const std::filesystem::path& folder, const char* size,
                                                  const std::function<std::string()>& save) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return std::string("no pipe");
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.c_str(), "tmpfs", 0, size) != 0) {
      _exit(2);
    }
    std::string message = save();
    if (!std::filesystem::is_empty(folder)) message += " (files left)";
    (void)!write(pipe_ends[1], message.data(), message.size());
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string message;
  char buffer[512];
  for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    message.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return std::nullopt;
  if (WIFSIGNALED(status)) message += " (killed by signal " + std::to_string(WTERMSIG(status)) + ")";
  return message;
}

// A save on a small disk as SaveOnSmallDisk reports it: the message of the
// exception it throws, else "no error" (done) or "cancelled".
inline std::optional<std::string> SaveErrorOnSmallDisk(const std::filesystem::path& folder, const char* size,
                                                       const std::function<bool()>& save) {
  return SaveOnSmallDisk(folder, size, [&] {
    try {
      return save() ? std::string("no error") : std::string("cancelled");
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
  });
}

}  // namespace small_disk
