// The calls of velmorin-cli's runs that depend on the operating system
// beside cli/platform.h: the signals that stop a run and what a file
// descriptor is (system.cpp, with its POSIX and Windows forms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

// From now on SIGINT (Ctrl+C), SIGTERM and SIGHUP (the terminal closed) do
// not end the process but ask the run to stop: StopSignal() then gives the
// signal's number. A blocked read or write returns early (EINTR), so that a
// run waiting on a pipe stops too. A second signal of the same kind ends the
// process at once, as if nothing caught it.
void CatchStopSignals();
// The signal that asked the run to stop, 0 while none did.
int StopSignal();
// The exit status of a run stopped by `signal`: 128 + its number.
int StopStatus(int signal);

bool IsTerminal(int fd);
bool IsRegularFile(int fd);
// True when `fd` and the file at `path` are the same file.
bool SameFile(int fd, const std::string& path);
// True when two open descriptors are the same regular file (a hard link and
// another spelling of its name included): the output appended to the input
// ("code < f >> f"), where each line written would be read back as input.
bool SameOpenFile(int a, int b);
// True when something (a file, a folder, a link, even a dangling one) is at
// `path`.
bool PathExists(const std::string& path);

// True when a read of `fd` would not wait (input is there, or its end).
bool InputWaiting(int fd);

}  // namespace cli
