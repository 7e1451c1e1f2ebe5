// How a long file command reports how far it has come and learns whether to
// go on. The command calls Report now and then (every few hundred kilobytes or
// thousands of lines, never per record) from the thread it runs on.
#pragma once

#include <cstdint>

class Progress {
 public:
  virtual ~Progress() = default;
  // `done` out of `total` units (bytes read or lines written; total may be 0
  // when unknown). Returns false to ask the command to stop: it then closes
  // its files, keeps every complete line written so far and returns.
  virtual bool Report(std::uint64_t done, std::uint64_t total) = 0;
  // Whether the command is asked to stop, for the times it waits on a file
  // between two reports: a pipe whose other end is not open yet or sends
  // nothing, a pipe that takes nothing. Asked about every 0.1 s while it
  // waits, from the same thread; true ends the command as a false Report
  // does. The default never stops a wait.
  virtual bool StopRequested() { return false; }
};
