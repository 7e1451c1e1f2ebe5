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
};
