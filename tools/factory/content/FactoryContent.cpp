#include "tools/factory/FactoryContent.h"

#include "core/state/BuiltInPrograms.h"

namespace tw::factory
{

// Until the recipes are written the library holds the start program alone, so the default
// preset's hash names a preset of the library.
std::vector<FactoryPreset> makeFactoryPresets()
{
    FactoryPreset start;
    start.name = "Panning Sweeper";
    start.author = "Quorvinta";
    start.communityTag = "basic";
    start.communityRating = 450;
    start.createdOn = "2014-03-01";
    start.programState = startPresetBytes();
    return { start };
}

std::vector<FactoryAuthor> makeFactoryAuthors()
{
    FactoryAuthor vendor;
    vendor.name = "Quorvinta";
    vendor.teaser = "Factory presets";
    return { vendor };
}

} // namespace tw::factory
