// A frame code as a std::string, for the encoders' string forms.
#pragma once

#include <cstddef>
#include <string>

namespace frame::detail {

// The code that `write(out)` puts at `out` (returning its end), as a string.
// A code that `fits_small` (at most 15 bytes, the string's own small buffer)
// is written straight into the string, which is faster than a copy from the
// stack (those fresh single-byte stores stall a block copy); any other goes
// through a stack buffer of `kRoom` bytes.
template <std::size_t kRoom, class Write>
std::string CodeString(bool fits_small, Write&& write) {
  if (fits_small) {
    std::string code(15, '\0');
    code.resize(static_cast<std::size_t>(write(code.data()) - code.data()));
    return code;
  }
  char buffer[kRoom];
  return std::string(buffer, write(buffer));
}

}  // namespace frame::detail
