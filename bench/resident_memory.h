// The resident memory of this process, for the benchmarks that measure how
// much it grows.
#pragma once

#include <fstream>
#include <string>

namespace resident_memory {

// Resident set size in kilobytes (VmRSS of /proc/self/status); 0 where
// there is none.
inline long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    long value = 0;
    if (key == "VmRSS:" && status >> value) return value;
    status.ignore(1 << 10, '\n');
  }
  return 0;
}

}  // namespace resident_memory
