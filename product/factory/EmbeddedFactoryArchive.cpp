/*
 * Hands out the build-time preset archive's bytes and length, linked into the binary, as a
 * FactoryArchive.
 */
#include "product/factory/EmbeddedFactoryArchive.h"

#include "FactoryArchiveData.h"

namespace tw
{

FactoryArchive getEmbeddedFactoryArchive()
{
    return {FactoryArchiveData::presets_zip, static_cast<size_t> (FactoryArchiveData::presets_zipSize)};
}

} // namespace tw
