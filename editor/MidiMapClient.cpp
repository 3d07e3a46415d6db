/*
 * Registers the client with the editor's GUI dispatcher and keeps the component and parameter
 * index it was built for.
 */
#include "editor/MidiMapClient.h"

#include "editor/ControlEditor.h"

namespace tw
{

MidiMapClient::MidiMapClient (ControlEditor& editor, juce::Component* ownComponent, int index)
    : EventHandler (editor.getGuiDispatcher()), component (ownComponent), parameterIndex (index)
{
}

} // namespace tw
