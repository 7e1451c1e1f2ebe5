// velmorin.clip and velmorin.split (clip_functions.cpp), added to the module
// by one call in module.cpp.
#pragma once

#include <pybind11/pybind11.h>

namespace velmorin_python {

void AddClipFunctions(pybind11::module_& m);

}  // namespace velmorin_python
