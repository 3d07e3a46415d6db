#include "core/node/ToneBase.h"

namespace tw
{

ToneBase::~ToneBase() = default;

} // namespace tw
