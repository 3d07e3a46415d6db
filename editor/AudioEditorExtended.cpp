/*
 * Only passes the processor on to the helpers layer and destroys by default.
 */
#include "editor/AudioEditorExtended.h"

namespace tw
{

AudioEditorExtended::AudioEditorExtended (AudioProcessorBase& processor) : AudioEditorHelpers (processor) {}

AudioEditorExtended::~AudioEditorExtended() = default;

} // namespace tw
