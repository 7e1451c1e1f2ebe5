// A velmorin-cli built without the GIS layers (-DVELMORIN_LAYERS=OFF, as for
// Windows): shape_verbs.cpp and clip_verbs.cpp are not built. cover, tag and
// export are still listed, so that their --help says what they need; run,
// they stop with status 2 saying so. clip and split are not added.
#include <string>

#include "cli/verbs.h"

namespace cli {

namespace {

constexpr const char* kNeeds =
    "This velmorin-cli was built without the GIS layers: %s reads and writes layer files through GDAL/OGR.\n"
    "Build it with them (Debian packages libgdal-dev; cmake -DVELMORIN_LAYERS=ON, the default).";

std::string Needs(const char* verb) {
  std::string text = kNeeds;
  text.replace(text.find("%s"), 2, verb);
  return text;
}

void AddMissingVerb(CLI::App& app, Invocation& invocation, const char* verb, const char* description) {
  CLI::App* sub = app.add_subcommand(verb, std::string(description) + " (needs a build with the GIS layers)");
  sub->allow_extras();
  sub->footer(Needs(verb));
  sub->callback([&invocation, verb] {
    throw RunError(Needs(verb));
  });
}

}  // namespace

void AddShapeVerbs(CLI::App& app, Invocation& invocation) {
  AddMissingVerb(app, invocation, "cover", "The sheets of a boundary file");
  AddMissingVerb(app, invocation, "tag", "A copy of a layer with a field of sheet codes");
  AddMissingVerb(app, invocation, "export", "The count page's layer of a box");
}
void AddClipVerbs(CLI::App&, Invocation&) {}

}  // namespace cli
