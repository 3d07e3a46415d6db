#include "editor/AudioEditorHelpers.h"

namespace tw
{

AudioEditorHelpers::AudioEditorHelpers (AudioProcessorBase& processor) : AudioEditorBase (processor) {}

AudioEditorHelpers::~AudioEditorHelpers() = default;

} // namespace tw
