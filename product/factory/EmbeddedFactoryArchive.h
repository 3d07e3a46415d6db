#pragma once

#include "presets/library/FactoryArchive.h"

namespace tw
{

// The factory library archive built from the factory content at build time and embedded in the
// plug-in (target tw_factory_archive). The owner of the preset database hands it to
// Database::startCatalogue.
FactoryArchive getEmbeddedFactoryArchive();

} // namespace tw
