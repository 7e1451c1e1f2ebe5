// A velmorin-cli built without the GIS layers (-DVELMORIN_LAYERS=OFF, as for
// Windows) has no cover, tag, export, clip or split: shape_verbs.cpp and
// clip_verbs.cpp are not built, and this adds nothing in their place.
#include "cli/verbs.h"

namespace cli {

void AddShapeVerbs(CLI::App&, Invocation&) {}
void AddClipVerbs(CLI::App&, Invocation&) {}

}  // namespace cli
