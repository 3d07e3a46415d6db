/*
 * Enrols each timer slave with its editor on construction and removes it again on destruction,
 * while the editor pointer is set.
 */
#include "editor/TimerSlave.h"

#include "editor/ControlEditor.h"

namespace tw
{

TimerSlave::TimerSlave (ControlEditor& owner) : editor (&owner)
{
    editor->addTimerSlave (*this);
}

TimerSlave::~TimerSlave()
{
    if (editor != nullptr)
        editor->removeTimerSlave (*this);
}

} // namespace tw
