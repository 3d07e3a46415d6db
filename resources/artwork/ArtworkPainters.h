/*
 * Declares one painter per image row of the table in ArtworkTable.cpp. Each takes the Graphics and
 * the Frame that render passes, with the clip and origin already moved to one frame's band, so it
 * draws from (0, 0) within that frame's width and height. Several rows share a painter, such as
 * the filter section's menus, the MIDI setup menus and the modulation underlays, so a shared
 * painter is handed frames of different sizes. Rows hold these functions as their painter and
 * render calls them with a Graphics and a Frame, so each keeps this signature.
 */
#pragma once

#include "resources/artwork/ArtworkTable.h"

namespace tw::Artwork
{

// The painters of the table's rows, one per image (or per family of frames). Each draws one
// frame at the origin; ArtworkStyle.h holds the shared palette and shapes they draw with.

// BackgroundArtwork.cpp
void paintMainBackground (juce::Graphics& g, const Frame& frame);
// What both pages of the editor share, for a frame of the editor's size: the window, the top bar
// with the preset name's field, and the footer with both logos at rest and the hint line's field.
void drawWindowChrome (juce::Graphics& g, const Frame& frame);

// PresetSideArtwork.cpp
void paintPresetBrowserBackground (juce::Graphics& g, const Frame& frame);
// Three frames of 17 px in a 65 x 51 strip, as the row's ButtonStyle 4 reads them; the close
// button below has the same frame count at 53 wide.
void paintPresetBrowserButton (juce::Graphics& g, const Frame& frame);
void paintPresetBrowserCloseButton (juce::Graphics& g, const Frame& frame);
// Two frames of 24 px each, at rest and under the mouse as ButtonStyle 3 reads them.
void paintMainMenuButton (juce::Graphics& g, const Frame& frame);
// The four paging buttons are single frames 17 high: first and last 22 wide, previous and next 16.
void paintPageFirstButton (juce::Graphics& g, const Frame& frame);
void paintPagePreviousButton (juce::Graphics& g, const Frame& frame);
void paintPageNextButton (juce::Graphics& g, const Frame& frame);
void paintPageLastButton (juce::Graphics& g, const Frame& frame);
// Single 22 x 24 frames, used on both pages.
void paintPresetPreviousButton (juce::Graphics& g, const Frame& frame);
void paintPresetNextButton (juce::Graphics& g, const Frame& frame);

// PopupArtwork.cpp
void paintPopupTick (juce::Graphics& g, const Frame& frame);
// Every filter icon row is one 21 x 14 frame; the popup tick above is 10 x 10.
void paintFilterIconLowpass (juce::Graphics& g, const Frame& frame);
void paintFilterIconHighpass (juce::Graphics& g, const Frame& frame);
void paintFilterIconBandpass (juce::Graphics& g, const Frame& frame);
void paintFilterIconPeak (juce::Graphics& g, const Frame& frame);
void paintFilterIconNotch (juce::Graphics& g, const Frame& frame);
// The two routing icons share the filter icons' 21 x 14 size.
void paintFilterIconSerial (juce::Graphics& g, const Frame& frame);
void paintFilterIconParallel (juce::Graphics& g, const Frame& frame);

// KnobArtwork.cpp
void paintSmallKnobFrame (juce::Graphics& g, const Frame& frame);
// Its row must keep KnobFilmStrip's 64 x 9664 and 151 frames, since checkTable compares a disabled
// strip with its enabled one.
void paintSmallKnobFrameDisabled (juce::Graphics& g, const Frame& frame);
// 151 frames of 150 px, drawn for the cutoff knobs; the disabled painter below must match this
// size and count.
void paintLargeKnobFrame (juce::Graphics& g, const Frame& frame);
void paintLargeKnobFrameDisabled (juce::Graphics& g, const Frame& frame);
// One 150 x 150 frame laid over every frame of the large strip, so it may hold only what is the
// same for every value.
void paintLargeKnobOverlay (juce::Graphics& g, const Frame& frame);
void paintLargeKnobOverlayDisabled (juce::Graphics& g, const Frame& frame);

// FilterSectionArtwork.cpp
void paintFilterSectionMenu (juce::Graphics& g, const Frame& frame);
// Four frames of 14 px in a 22 x 56 strip, in the order onOffHoverLook gives for ButtonStyle 6.
void paintCutoffLinkButton (juce::Graphics& g, const Frame& frame);

// ControlsArtwork.cpp
void paintMidiLearnRemove (juce::Graphics& g, const Frame& frame);

// DialogArtwork.cpp
void paintDialogOk (juce::Graphics& g, const Frame& frame);
// Each dialog button row is 54 x 38 with two frames of 19 px.
void paintDialogCancel (juce::Graphics& g, const Frame& frame);
void paintDialogYes (juce::Graphics& g, const Frame& frame);
void paintDialogNo (juce::Graphics& g, const Frame& frame);
// FooterArtwork.cpp
void paintFooterProductLogo (juce::Graphics& g, const Frame& frame);
// The footer logos are single frames, shown only while the mouse is over them.
void paintFooterMakerLogo (juce::Graphics& g, const Frame& frame);
// Fills one frame the editor's full 951 x 595.
void paintSplashPicture (juce::Graphics& g, const Frame& frame);

// MidiSetupArtwork.cpp
void paintMidiSetupBackground (juce::Graphics& g, const Frame& frame);
// Serves three rows, 84, 85 and 35 px wide, all with two 15 px frames.
void paintMidiSetupMenu (juce::Graphics& g, const Frame& frame);

// ModulateButtonArtwork.cpp
void paintModulateButton (juce::Graphics& g, const Frame& frame);

// WaveEditorArtwork.cpp
void paintWaveCloseButton (juce::Graphics& g, const Frame& frame);
// Also used as the LFO panel's open button, so its mark has to read in both places.
void paintWaveEnlargeButton (juce::Graphics& g, const Frame& frame);
void paintWaveLinkMark (juce::Graphics& g, const Frame& frame);

// BrowserArtwork.cpp
void paintPresetTagMenu (juce::Graphics& g, const Frame& frame);
// A single 20 x 24 frame.
void paintPresetFamilyButton (juce::Graphics& g, const Frame& frame);
void paintPresetRelativeIcon (juce::Graphics& g, const Frame& frame);
void paintPresetChildIcon (juce::Graphics& g, const Frame& frame);
void paintPresetVerifiedBadge (juce::Graphics& g, const Frame& frame);
// Frame 0 shows private and frame 1 shared, in a 17 x 48 strip.
void paintPresetPrivateSwitch (juce::Graphics& g, const Frame& frame);
void paintPresetDeleteButton (juce::Graphics& g, const Frame& frame);
// Seven frames of 14 px; frame k shows rating k, so ratings run from 0 to 6.
void paintPresetRatingStrip (juce::Graphics& g, const Frame& frame);
// One frame of a full rating, which the widget cuts to the average.
void paintPresetCommunityRating (juce::Graphics& g, const Frame& frame);
void paintPresetFilterMenu (juce::Graphics& g, const Frame& frame);
void paintSearchField (juce::Graphics& g, const Frame& frame);
void paintSearchClearButton (juce::Graphics& g, const Frame& frame);
// PresetDetailsArtwork.cpp
void paintProfileDefaultPicture (juce::Graphics& g, const Frame& frame);
void paintLinkWebsite (juce::Graphics& g, const Frame& frame);
void paintLinkSoundcloud (juce::Graphics& g, const Frame& frame);
void paintLinkFacebook (juce::Graphics& g, const Frame& frame);
void paintLinkTwitter (juce::Graphics& g, const Frame& frame);
// Same 86 x 14 size as the browser's community rating.
void paintPresetDetailsRating (juce::Graphics& g, const Frame& frame);
void paintProfilePictureButton (juce::Graphics& g, const Frame& frame);
void paintProfileRemoveButton (juce::Graphics& g, const Frame& frame);
// ModulationPanelArtwork.cpp
void paintModulationSlotPanel (juce::Graphics& g, const Frame& frame);
// The two sub panels are 607 x 237 each.
void paintModulationSubPanelIntensity (juce::Graphics& g, const Frame& frame);
void paintModulationSubPanelSpeed (juce::Graphics& g, const Frame& frame);
// Serves a 172 x 186 row for large knobs and a 79 x 91 row for small ones.
void paintModulationUnderlay (juce::Graphics& g, const Frame& frame);
// Two frames of 19 px, ButtonStyle 3.
void paintMidiSetupButton (juce::Graphics& g, const Frame& frame);
void paintModulationBackButton (juce::Graphics& g, const Frame& frame);
void paintLfoMenu (juce::Graphics& g, const Frame& frame);
// The copy, paste, connect and disconnect buttons all have three frames of 19 px, at widths 40,
// 43, 99 and 88.
void paintLfoCopyButton (juce::Graphics& g, const Frame& frame);
void paintLfoPasteButton (juce::Graphics& g, const Frame& frame);
void paintLfoConnectButton (juce::Graphics& g, const Frame& frame);
void paintLfoDisconnectButton (juce::Graphics& g, const Frame& frame);
void paintWaveToolDelete (juce::Graphics& g, const Frame& frame);
// 24 x 19, wider than the other 19 x 19 tools; sine to triangle below are 20 x 20.
void paintWaveToolStepsDrawing (juce::Graphics& g, const Frame& frame);
void paintWaveToolSnapToGrid (juce::Graphics& g, const Frame& frame);
void paintWaveToolSine (juce::Graphics& g, const Frame& frame);
void paintWaveToolSaw (juce::Graphics& g, const Frame& frame);
void paintWaveToolSquare (juce::Graphics& g, const Frame& frame);
void paintWaveToolTriangle (juce::Graphics& g, const Frame& frame);
void paintWaveToolRandomize (juce::Graphics& g, const Frame& frame);
void paintWaveToolMoveLeft (juce::Graphics& g, const Frame& frame);
void paintWaveToolMoveRight (juce::Graphics& g, const Frame& frame);
void paintWaveToolUndo (juce::Graphics& g, const Frame& frame);
void paintWaveToolRedo (juce::Graphics& g, const Frame& frame);

} // namespace tw::Artwork
