// A velmorin-cli built without the GIS layers (-DVELMORIN_LAYERS=OFF, as for
// Windows) has no cover, tag and export: shape_verbs.cpp is not built, and
// this adds nothing in its place.
#include "cli/verbs.h"

namespace cli {

void AddShapeVerbs(CLI::App&, Invocation&) {}

}  // namespace cli
