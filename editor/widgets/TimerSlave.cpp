/*
 * Each slave registers with its editor when built and unregisters when destroyed.
 * isVisibleWithParents checks visibility up the parent chain.
 */
#include "editor/widgets/TimerSlave.h"

#include "editor/widgets/ControlEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw
{

bool isVisibleWithParents (const juce::Component& component)
{
    for (const auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (!c->isVisible())
            return false;
    return true;
}

TimerSlave::TimerSlave (ControlEditor& owner) : editor (&owner)
{
    editor->addTimerSlave (*this);
}

TimerSlave::~TimerSlave()
{
    // A cleared editor pointer skips unregistering.
    if (editor != nullptr)
        editor->removeTimerSlave (*this);
}

} // namespace tw
