#pragma once

#include <juce_core/juce_core.h>

namespace tw
{

class PresetManager;
struct PresetFilterState;
struct PresetRecord;

// What the preset side tells the open editor, and what the browser's rows ask of it: the preset
// manager, the synchronisation thread and the rows call it; the editor's preset layer implements
// it. Every operation has a default that does nothing, so an editor without a browser still
// compiles and works.
//
// The processor attaches the manager and then the listener when it creates an editor
// (PresetManager::attachListener); the editor detaches itself first thing in its destructor
// (PresetManager::detachListener), under the manager's lock, so no call reaches an editor that is
// being destroyed.
//
// Threads: syncFinished, syncProgressChanged and syncStatusChanged come from the synchronisation
// thread (under the manager's lock): an implementation only records the values, and its refresh
// timer shows them. Everything else is called on the message thread.
class PresetListener
{
public:
    virtual ~PresetListener() = default;

    // The processor's preset manager, handed over right after the editor was built. It outlives
    // the editor.
    virtual void attachPresetManager (PresetManager* /*manager*/) {}

    // ---- what the rows of the browser ask for ---------------------------------------------
    // The preset's file becomes the current program, named name.
    virtual void loadPreset (const juce::String& /*hash*/, const juce::String& /*name*/) {}
    // Each change of a preset: true when the library took it; false when it did not (and it
    // said why), and then the row shows again what the library holds.
    virtual bool setPresetTag (const juce::String& /*hash*/, int /*tagIndex*/) { return false; }
    virtual bool setPresetRating (const juce::String& /*hash*/, int /*rating*/) { return false; }
    virtual bool setPresetPrivate (const juce::String& /*hash*/, bool /*isPrivate*/) { return false; }
    virtual bool renameQueuedPreset (const juce::String& /*hash*/, const juce::String& /*name*/)
    {
        return false;
    }
    // Whether a new name of the preset would reach the service (its upload is still waiting).
    // A row asks before it lets the user edit the name, and again when the edit ends.
    virtual bool canRenamePreset (const juce::String& /*hash*/) { return false; }
    // Whether the preset's upload is being sent now (a row says so when it refuses a new name).
    virtual bool isPresetUploading (const juce::String& /*hash*/) { return false; }
    // Empty hash: leave the family view.
    virtual void showPresetFamily (const juce::String& /*hash*/) {}
    // Null: the current preset again (or nothing when there is none).
    virtual void showPresetDetails (const PresetRecord* /*record*/) {}
    // Asks the user to confirm, then deletes.
    virtual void deletePreset (const juce::String& /*hash*/) {}
    // Rebuilds the rows and the page label; jumpToCurrent first moves to the current preset's page.
    virtual void refreshPresetList (bool /*jumpToCurrent*/) {}

    // ---- the library's opening ------------------------------------------------------------------
    // An editor opened before the library was: the library is opened (checked, salvaged when
    // damaged, unpacked on first use, waited for while another program holds it) on a thread of
    // its own meanwhile.
    // Message thread: it started (also told at once to an editor attached while it runs).
    virtual void libraryOpeningStarted() {}
    // The opening thread: the share of the factory library unpacked so far (0..1).
    virtual void libraryOpeningProgress (float /*fraction*/) {}
    // Message thread: another program holds the library locked and the opening waits for it
    // (true), or it let go and the opening goes on (false). Also told at once to an editor
    // attached while the opening waits.
    virtual void libraryLocked (bool /*locked*/) {}
    // Message thread: the library is damaged and another program (another instance of the
    // plug-in) is repairing it, and the opening waits for that (true), or it no longer does
    // (false). Also told at once to an editor attached while the opening waits.
    virtual void libraryRepairedElsewhere (bool /*repairing*/) {}
    // Message thread: the library is open; not available when it cannot be used (the reason was
    // reported as a message).
    virtual void libraryOpened (bool /*available*/) {}

    // ---- synchronisation ---------------------------------------------------------------------
    // Message thread: a pass started (also sent to an editor opened while one runs).
    virtual void syncStarted() {}
    // Synchronisation thread: the pass ended, whatever its outcome.
    virtual void syncFinished() {}
    // Synchronisation thread, or the message thread when a pass starts or an editor opens.
    virtual void syncProgressChanged (float /*progress*/) {}
    virtual void syncStatusChanged (const juce::String& /*status*/) {}

    // Message thread, when an editor opens: the manager's stored filter, for the browser's filter
    // pane to show.
    virtual void showFilterState (const PresetFilterState& /*state*/) {}
};

} // namespace tw
