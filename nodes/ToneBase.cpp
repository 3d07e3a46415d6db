#include "nodes/ToneBase.h"

namespace tw
{

ToneBase::~ToneBase() = default;

} // namespace tw
