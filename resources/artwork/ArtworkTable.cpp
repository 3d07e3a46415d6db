/*
 * Keeps the constexpr table of every image, one row each, and offers a view of it, lookup by name,
 * a consistency check and rendering. render builds a transparent ARGB strip and calls a row's
 * painter once per frame with the clip and origin moved to that frame's band. checkTable works on
 * any span of rows, so the same check applies to kTable through table() or to another list of
 * entries. Rows may share a painter and may point at an enabled strip by name through disabledOf,
 * which checkTable verifies.
 */
#include "resources/artwork/ArtworkTable.h"

#include "resources/artwork/ArtworkPainters.h"

#include <array>
#include <set>

namespace tw::Artwork
{

namespace
{
// Every image of the product, one row each: name, width, height (all frames), frames, the widget
// that shows it, the enabled strip a disabled strip belongs to (else nullptr), and its painter.
// To add an image, add a row here and its painter to ArtworkPainters.h and a painter file in this
// folder. The build reads the names from the rows, so keep one row per line, starting with
// `Entry{ "Name",`.
// clang-format off
constexpr std::array kTable{
    // ---- editor base: the main page behind every control ----------------------------------------------
    Entry{ "MainBackground", 951, 595, 1, "AudioEditorBase::background (main page)", nullptr, paintMainBackground },
    // ---- preset side: the browser page, the buttons that open it and the main menu, paging, stepping ----
    Entry{ "PresetBrowserBackground", 951, 595, 1, "AudioEditorExtended: the preset browser page", nullptr, paintPresetBrowserBackground },
    Entry{ "PresetBrowserButton", 65, 51, 3, "AudioEditorExtended: opens the browser page (ButtonStyle 4)", nullptr, paintPresetBrowserButton },
    Entry{ "PresetBrowserCloseButton", 53, 51, 3, "AudioEditorExtended: closes the browser page (ButtonStyle 4)", nullptr, paintPresetBrowserCloseButton },
    Entry{ "MainMenuButton", 32, 48, 2, "AudioEditorExtended: opens the main menu, on both pages (ButtonStyle 3)", nullptr, paintMainMenuButton },
    Entry{ "PageFirstButton", 22, 17, 1, "AudioEditorExtended: first page of the list (ButtonStyle 0)", nullptr, paintPageFirstButton },
    Entry{ "PagePreviousButton", 16, 17, 1, "AudioEditorExtended: previous page of the list (ButtonStyle 0)", nullptr, paintPagePreviousButton },
    Entry{ "PageNextButton", 16, 17, 1, "AudioEditorExtended: next page of the list (ButtonStyle 0)", nullptr, paintPageNextButton },
    Entry{ "PageLastButton", 22, 17, 1, "AudioEditorExtended: last page of the list (ButtonStyle 0)", nullptr, paintPageLastButton },
    Entry{ "PresetPreviousButton", 22, 24, 1, "AudioEditorExtended: loads the previous preset, on both pages (ButtonStyle 0)", nullptr, paintPresetPreviousButton },
    Entry{ "PresetNextButton", 22, 24, 1, "AudioEditorExtended: loads the next preset, on both pages (ButtonStyle 0)", nullptr, paintPresetNextButton },
    // ---- look and feel: popup menus ----------------------------------------------------------------------
    Entry{ "PopupTick", 10, 10, 1, "Layout: ticked popup-menu items", nullptr, paintPopupTick },
    Entry{ "FilterIconLowpass", 21, 14, 1, "Layout: low-pass items", nullptr, paintFilterIconLowpass },
    Entry{ "FilterIconHighpass", 21, 14, 1, "Layout: high-pass items", nullptr, paintFilterIconHighpass },
    Entry{ "FilterIconBandpass", 21, 14, 1, "Layout: band-pass items", nullptr, paintFilterIconBandpass },
    Entry{ "FilterIconPeak", 21, 14, 1, "Layout: peak items", nullptr, paintFilterIconPeak },
    Entry{ "FilterIconNotch", 21, 14, 1, "Layout: notch items", nullptr, paintFilterIconNotch },
    Entry{ "FilterIconSerial", 21, 14, 1, "Layout: the \"Serial\" routing item", nullptr, paintFilterIconSerial },
    Entry{ "FilterIconParallel", 21, 14, 1, "Layout: the \"Parallel\" routing item", nullptr, paintFilterIconParallel },
    // ---- knobs: the factories' default strips, the large cutoff strips and their overlays ---------------
    Entry{ "KnobFilmStrip", 64, 9664, 151, "Knob: default strip of the factories", nullptr, paintSmallKnobFrame },
    Entry{ "KnobFilmStripDisabled", 64, 9664, 151, "Knob: default disabled strip", "KnobFilmStrip", paintSmallKnobFrameDisabled },
    Entry{ "KnobFilmStripLarge", 150, 22650, 151, "KnobWithModulation: the cutoff knobs", nullptr, paintLargeKnobFrame },
    Entry{ "KnobFilmStripLargeDisabled", 150, 22650, 151, "KnobWithModulation: disabled cutoff knobs", "KnobFilmStripLarge", paintLargeKnobFrameDisabled },
    Entry{ "KnobOverlayLarge", 150, 150, 1, "Knob: drawn over every frame of KnobFilmStripLarge", nullptr, paintLargeKnobOverlay },
    Entry{ "KnobOverlayLargeDisabled", 150, 150, 1, "Knob: drawn over every frame of KnobFilmStripLargeDisabled", nullptr, paintLargeKnobOverlayDisabled },
    // ---- main page: the filter section's menus and the cutoff link buttons -----------------------------
    Entry{ "FilterTypeMenu", 132, 36, 2, "AudioEditor: filter type menus", nullptr, paintFilterSectionMenu },
    Entry{ "ResonanceDistortionMenu", 56, 36, 2, "AudioEditor: resonance distortion (clipping) menus", nullptr, paintFilterSectionMenu },
    Entry{ "FilterRoutingMenu", 84, 36, 2, "AudioEditor: filter routing menu", nullptr, paintFilterSectionMenu },
    Entry{ "CutoffLinkButton", 22, 56, 4, "AudioEditor: buttons that link both cutoffs (ButtonStyle 6)", nullptr, paintCutoffLinkButton },
    // ---- controls: buttons, menus, MIDI learn ---------------------------------------------------------
    Entry{ "MidiLearnRemove", 11, 22, 2, "MidiLearnDisplay: remove button (ButtonStyle 3)", nullptr, paintMidiLearnRemove },
    // ---- dialogs: the buttons of the message screen, the confirmation and the text dialogs -------------
    Entry{ "DialogOk", 54, 38, 2, "MessageScreen, OkCancelDialog, TextDialog: OK (ButtonStyle 3)", nullptr, paintDialogOk },
    Entry{ "DialogCancel", 54, 38, 2, "OkCancelDialog, TextDialog: Cancel (ButtonStyle 3)", nullptr, paintDialogCancel },
    Entry{ "DialogYes", 54, 38, 2, "OkCancelDialog: Yes (ButtonStyle 3)", nullptr, paintDialogYes },
    Entry{ "DialogNo", 54, 38, 2, "OkCancelDialog: No (ButtonStyle 3)", nullptr, paintDialogNo },
    // ---- footer: the highlighted logos and the splash they open ---------------------------------------
    Entry{ "FooterProductLogo", 205, 37, 1, "Footer: product logo under the mouse (SplashClickArea)", nullptr, paintFooterProductLogo },
    Entry{ "FooterMakerLogo", 68, 35, 1, "Footer: maker logo under the mouse (SplashClickArea)", nullptr, paintFooterMakerLogo },
    Entry{ "SplashPicture", 951, 595, 1, "Splash: the information page over the whole editor", nullptr, paintSplashPicture },
    // ---- factories and MIDI setup: the modulate button of modulated knobs, the MIDI setup panel -------
    Entry{ "ModulateButton", 18, 72, 4, "KnobWithModulation's modulate button (ButtonStyle 6)", nullptr, paintModulateButton },
    Entry{ "MidiSetupBackground", 526, 259, 1, "MidiSetupPanel: the panel behind its menus", nullptr, paintMidiSetupBackground },
    Entry{ "MidiSetupMenu", 84, 30, 2, "MidiSetupPanel: input and octave menus", nullptr, paintMidiSetupMenu },
    Entry{ "MidiSetupChannelMenu", 85, 30, 2, "MidiSetupPanel: channel menu", nullptr, paintMidiSetupMenu },
    Entry{ "MidiSetupNoteMenu", 35, 30, 2, "MidiSetupPanel: note menu", nullptr, paintMidiSetupMenu },
    // ---- wave editor: its frame's buttons and the mark of a connected LFO ------------------------------
    Entry{ "WaveCloseButton", 19, 19, 1, "ResizableWaveControl: close and back buttons (style 0)", nullptr, paintWaveCloseButton },
    Entry{ "WaveEnlargeButton", 19, 19, 1, "ResizableWaveControl: enlarge button; the LFO panel's open button (style 0)", nullptr, paintWaveEnlargeButton },
    Entry{ "WaveLinkMark", 16, 16, 1, "WaveControl: chain link shown while the LFO is connected", nullptr, paintWaveLinkMark },
    // ---- preset browser: list rows, filter pane and search boxes ----------------------------------------
    Entry{ "PresetTagMenu", 95, 34, 2, "PresetLine: tag menu (Menu)", nullptr, paintPresetTagMenu },
    Entry{ "PresetFamilyButton", 20, 24, 1, "PresetLine: family button (ButtonStyle 1)", nullptr, paintPresetFamilyButton },
    Entry{ "PresetRelativeIcon", 16, 16, 1, "PresetLine: a relative of the preset in family focus", nullptr, paintPresetRelativeIcon },
    Entry{ "PresetChildIcon", 16, 16, 1, "PresetLine: a child of the preset in family focus", nullptr, paintPresetChildIcon },
    Entry{ "PresetVerifiedBadge", 10, 16, 1, "PresetLine: verified preset", nullptr, paintPresetVerifiedBadge },
    Entry{ "PresetPrivateSwitch", 17, 48, 2, "PresetLine: private (frame 0) or shared (frame 1) switch (ButtonStyle 2)", nullptr, paintPresetPrivateSwitch },
    Entry{ "PresetDeleteButton", 19, 24, 1, "PresetLine: delete button (ButtonStyle 0)", nullptr, paintPresetDeleteButton },
    Entry{ "PresetRatingStrip", 86, 98, 7, "Rating: frame k shows rating k", nullptr, paintPresetRatingStrip },
    Entry{ "PresetCommunityRating", 86, 14, 1, "Rating: a full community rating, cut to the average", nullptr, paintPresetCommunityRating },
    Entry{ "PresetFilterMenu", 125, 34, 2, "PresetFilter: approval, tag and rating menus (Menu)", nullptr, paintPresetFilterMenu },
    Entry{ "SearchField", 192, 18, 1, "SearchControl: the recessed field behind the text", nullptr, paintSearchField },
    Entry{ "SearchClearButton", 11, 22, 2, "SearchControl: clear button (ButtonStyle 3)", nullptr, paintSearchClearButton },
    // ---- preset details and profile dialog: author pictures, profile links, community rating ----------
    Entry{ "ProfileDefaultPicture", 80, 80, 1, "ProfileImage: the picture of an author without one", nullptr, paintProfileDefaultPicture },
    Entry{ "LinkWebsite", 20, 20, 1, "PresetDetails: the author's website (style 0)", nullptr, paintLinkWebsite },
    Entry{ "LinkSoundcloud", 20, 20, 1, "PresetDetails: the author's SoundCloud page (style 0)", nullptr, paintLinkSoundcloud },
    Entry{ "LinkFacebook", 20, 20, 1, "PresetDetails: the author's Facebook page (style 0)", nullptr, paintLinkFacebook },
    Entry{ "LinkTwitter", 20, 20, 1, "PresetDetails: the author's Twitter page (style 0)", nullptr, paintLinkTwitter },
    Entry{ "PresetDetailsRating", 86, 14, 1, "RatingCommunity: a full community rating, cut to the average", nullptr, paintPresetDetailsRating },
    Entry{ "ProfilePictureButton", 73, 34, 2, "ProfileDialog: choose a picture (ButtonStyle 3)", nullptr, paintProfilePictureButton },
    Entry{ "ProfileRemoveButton", 73, 34, 2, "ProfileDialog: remove the picture (ButtonStyle 3)", nullptr, paintProfileRemoveButton },
    // ---- modulation page: the slot and sub panels, their menus, buttons and wave tool rows ---------------
    Entry{ "ModulationSlotPanel", 951, 225, 1, "AudioEditorUnifiedModulation: slot panel (two LFOs, the follower)", nullptr, paintModulationSlotPanel },
    Entry{ "ModulationSubPanelIntensity", 607, 237, 1, "AudioEditorUnifiedModulation: sub panel on an LFO's Intensity", nullptr, paintModulationSubPanelIntensity },
    Entry{ "ModulationSubPanelSpeed", 607, 237, 1, "AudioEditorUnifiedModulation: sub panel on an LFO's Speed", nullptr, paintModulationSubPanelSpeed },
    Entry{ "ModulationUnderlayLarge", 172, 186, 1, "ModulationUnderlay: glow under a large knob on show", nullptr, paintModulationUnderlay },
    Entry{ "ModulationUnderlaySmall", 79, 91, 1, "ModulationUnderlay: glow under a small knob on show", nullptr, paintModulationUnderlay },
    Entry{ "ModulationBackButton", 19, 19, 1, "Sub panel: back to the slot panel (style 0)", nullptr, paintModulationBackButton },
    Entry{ "MidiSetupButton", 20, 38, 2, "LFO panels: opens the MIDI setup panel (ButtonStyle 3)", nullptr, paintMidiSetupButton },
    Entry{ "LfoSpeedTypeMenu", 98, 36, 2, "LFO panels: Speed Type menu", nullptr, paintLfoMenu },
    Entry{ "LfoLoopLengthMenu", 90, 36, 2, "LFO panels: Loop Length menu", nullptr, paintLfoMenu },
    Entry{ "LfoCopyButton", 40, 57, 3, "Slot LFO: copy (ButtonStyle 4)", nullptr, paintLfoCopyButton },
    Entry{ "LfoPasteButton", 43, 57, 3, "Slot LFO: paste (ButtonWithHint, style 4)", nullptr, paintLfoPasteButton },
    Entry{ "LfoConnectButton", 99, 57, 3, "Slot LFO: paste and connect (ButtonWithHint, style 4)", nullptr, paintLfoConnectButton },
    Entry{ "LfoDisconnectButton", 88, 57, 3, "Slot LFO: disconnect (ButtonWithHint, style 4)", nullptr, paintLfoDisconnectButton },
    Entry{ "WaveToolDelete", 19, 19, 1, "Wave tool row: delete points (style 0)", nullptr, paintWaveToolDelete },
    Entry{ "WaveToolStepsDrawing", 24, 19, 1, "Wave tool row: steps drawing (style 1)", nullptr, paintWaveToolStepsDrawing },
    Entry{ "WaveToolSnapToGrid", 19, 19, 1, "Wave tool row: snap to grid (style 1)", nullptr, paintWaveToolSnapToGrid },
    Entry{ "WaveToolSine", 20, 20, 1, "Wave tool row: sine (style 0)", nullptr, paintWaveToolSine },
    Entry{ "WaveToolSaw", 20, 20, 1, "Wave tool row: saw (style 0)", nullptr, paintWaveToolSaw },
    Entry{ "WaveToolSquare", 20, 20, 1, "Wave tool row: square (style 0)", nullptr, paintWaveToolSquare },
    Entry{ "WaveToolTriangle", 20, 20, 1, "Wave tool row: triangle (style 0)", nullptr, paintWaveToolTriangle },
    Entry{ "WaveToolRandomize", 19, 19, 1, "Wave tool row: randomize (style 0)", nullptr, paintWaveToolRandomize },
    Entry{ "WaveToolMoveLeft", 19, 19, 1, "Wave tool row: move left (style 0)", nullptr, paintWaveToolMoveLeft },
    Entry{ "WaveToolMoveRight", 19, 19, 1, "Wave tool row: move right (style 0)", nullptr, paintWaveToolMoveRight },
    Entry{ "WaveToolUndo", 19, 19, 1, "Wave tool row: undo (style 0)", nullptr, paintWaveToolUndo },
    Entry{ "WaveToolRedo", 19, 19, 1, "Wave tool row: redo (style 0)", nullptr, paintWaveToolRedo },
};
// clang-format on
} // namespace

// A view of the static array in row order; it stays valid for the life of the program and does not
// copy the rows.
std::span<const Entry> table()
{
    return kTable;
}

// Compares the name exactly and case-sensitively with each row in order and returns the first
// match.
const Entry* find (const juce::String& name)
{
    for (const auto& entry : kTable)
        if (name == entry.name)
            return &entry;
    // No row of that name; a found pointer refers into kTable and never dangles.
    return nullptr;
}

// Returns every fault found, one readable line each, without stopping at the first; an empty array
// means none were found.
juce::StringArray checkTable (std::span<const Entry> entries)
{
    juce::StringArray faults;
    // Names seen so far, for catching duplicates in one pass.
    std::set<juce::String> names;

    for (const auto& entry : entries)
    {
        // A null name is read as empty so the messages below can still be built; they then start
        // with ": ".
        const juce::String name (entry.name != nullptr ? entry.name : "");
        // An unnamed row is not added to the set, so several unnamed rows each get this fault
        // instead of a duplicate fault.
        if (name.isEmpty())
            faults.add ("an image has no name");
        else if (!names.insert (name).second)
            faults.add (name + ": the name is used twice");

        // Tested first so the remainder below never divides by zero or by a negative count.
        if (entry.width <= 0 || entry.height <= 0 || entry.frames <= 0)
            faults.add (name + ": size and frame count must be positive");
        else if (entry.height % entry.frames != 0)
            faults.add (name + ": " + juce::String (entry.height) + " pixels do not divide into " +
                        juce::String (entry.frames) + " frames");

        // A row without a painter could not be rendered.
        if (entry.paint == nullptr)
            faults.add (name + ": no painter");
    }

    // A separate pass, so a disabled row may name an enabled strip that comes before or after it.
    for (const auto& entry : entries)
    {
        // Rows without an enabled strip are skipped.
        if (entry.disabledOf == nullptr)
            continue;
        const Entry* enabled = nullptr;
        // Scans every row and keeps the last match, so with duplicate names the later row is
        // compared.
        for (const auto& other : entries)
            if (juce::String (other.name) == entry.disabledOf)
                enabled = &other;
        const juce::String name (entry.name);
        // A misspelt or removed enabled strip is reported by the name the disabled row gives.
        if (enabled == nullptr)
            faults.add (name + ": its enabled strip " + entry.disabledOf + " is not in the table");
        else if (enabled->width != entry.width || enabled->height != entry.height ||
                 enabled->frames != entry.frames)
            faults.add (name + ": " + juce::String (entry.width) + " x " + juce::String (entry.height) +
                        ", " + juce::String (entry.frames) + " frames, differs from its enabled strip " +
                        enabled->name + " (" + juce::String (enabled->width) + " x " +
                        juce::String (enabled->height) + ", " + juce::String (enabled->frames) + " frames)");
    }
    // Faults of both passes, first-pass faults first.
    return faults;
}

// Paints the whole strip of one row and returns it; the caller picks the row, for example through
// find.
juce::Image render (const Entry& entry)
{
    // The full strip height, cleared to transparent, so whatever a painter leaves unpainted stays
    // see-through.
    juce::Image image (juce::Image::ARGB, entry.width, entry.height, true);
    juce::Graphics g (image);
    // The band height of one frame; frame i starts i bands down.
    const int frameHeight = entry.frameHeight();
    for (int i = 0; i < entry.frames; ++i)
    {
        // Restores clip, origin and any colour or font the painter set at the end of each frame;
        // without it the clips would intersect to nothing and the origins would add up.
        const juce::Graphics::ScopedSaveState state (g);
        // The clip keeps each painter inside its own band, so strokes near an edge cannot spill
        // into the next frame.
        g.reduceClipRegion (0, i * frameHeight, entry.width, frameHeight);
        // Moves the origin to the band's top, so every painter draws at (0, 0) whatever its frame
        // index.
        g.setOrigin (0, i * frameHeight);
        // The Frame carries the index, the frame count, the width and the band height, so a
        // painter shared by rows of different widths, such as paintFilterSectionMenu at 132, 56
        // and 84 px, is told each one's size.
        entry.paint (g, Frame{i, entry.frames, entry.width, frameHeight});
    }
    // All frames are painted by this point, one band each, top to bottom.
    return image;
}

} // namespace tw::Artwork
