// What velmorin-cli does differently on Linux and on Windows, behind a few
// functions: platform_posix.cpp and platform_windows.cpp implement them, and
// cli/CMakeLists.txt builds the one for the target system. The verbs see
// bytes, UTF-8 texts and file descriptors alike on both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace cli {

// First thing in main(). Linux: the heap keeps large blocks (see main.cpp).
// Windows: argv replaced by the command line's arguments in UTF-8 (from the
// wide-character command line, so that "D:\测绘\点.txt" arrives whole);
// stdin, stdout and stderr in binary mode (the batch files are bytes; no LF
// becomes CR LF, no byte 26 ends the input); the console's output code page
// UTF-8.
void StartProcess(int& argc, char**& argv);

// A file name given as an argument (UTF-8) as a path the system opens.
std::filesystem::path PathFromArgument(const std::string& argument);

// open() of a file named by an argument (UTF-8): a file descriptor, or -1
// with errno set. On Windows by its wide-character name.
int OpenFile(const std::string& argument, int flags, int mode = 0);

// read() and write() of up to `size` bytes: how many, or -1 with errno set.
// On Windows a write to stdout, a pipe whose reader has gone, ends the run
// quietly with status 141, as SIGPIPE ends it on Linux (elsewhere EPIPE).
long long ReadSome(int fd, char* data, std::size_t size);
long long WriteSome(int fd, const char* data, std::size_t size);

// Reads up to `want` bytes at `offset` without using the file position, so
// that several threads read one file at once; returns how many (0 at the
// end), -1 with errno set on a failure.
long long ReadAt(int fd, char* to, std::size_t want, std::uint64_t offset);

}  // namespace cli
