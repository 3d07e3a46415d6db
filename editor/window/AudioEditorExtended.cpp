#include "editor/window/AudioEditorExtended.h"

#include "common/EditorLayout.h"
#include "common/HintText.h"
#include "common/PreferenceKeys.h"
#include "common/ProductConstants.h"
#include "core/processor/AudioProcessorBase.h"
#include "core/state/ProgramState.h"
#include "editor/browser/PresetDetails.h"
#include "editor/browser/PresetFilter.h"
#include "editor/browser/PresetLine.h"
#include "editor/browser/PresetNameDisplay.h"
#include "editor/browser/PresetPage.h"
#include "editor/browser/ProfileDialog.h"
#include "editor/browser/ProgressPanel.h"
#include "editor/widgets/ImagePanel.h"
#include "editor/widgets/Label.h"
#include "editor/widgets/MenuClosing.h"
#include "editor/widgets/MessageScreen.h"
#include "editor/widgets/OkCancelDialog.h"
#include "presets/library/PresetFiles.h"
#include "presets/library/PresetFilterState.h"
#include "presets/manager/PresetManager.h"

#include <ArtworkData.h>

namespace tw
{

namespace
{
using namespace EditorLayout;

constexpr int kNameDisplayWidth = 202;
constexpr int kNameDisplayHeight = 13;
constexpr int kNameDisplayY = 6;
// The previous / next buttons sit at the two ends of the name.
constexpr int kPreviousButtonOffset = -18;
constexpr int kNextButtonOffset = -3;

constexpr Position kBrowserButtonPosition{71, 6};
constexpr Position kCloseButtonPosition{9, 6};
constexpr int kMenuButtonRightInset = 62;

const juce::Colour kMorePresetsColour{0xFF9F632B};
const juce::Colour kPageLabelColour{0xFFDCDCDC};
constexpr int kLabelFont = 1;

const juce::String kDeleteTitle{"Delete Preset"};
const juce::String kDeleteQuestion{"Do you really want to delete this preset?"};
const juce::String kUnsavedTitle{"Attention"};
const juce::String kUnsavedQuestion{
    "If you load a new preset, you will lose all changes to the current preset.\n\nProceed?"};

// The version field that opens every program block (little-endian); 0 for a block too short.
uint32_t blockVersion (const juce::MemoryBlock& block)
{
    if (block.getSize() < 4)
        return 0;
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    return (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
           ((uint32_t)bytes[3] << 24);
}

void tellHostProgramChanged (AudioProcessorBase& processor)
{
    processor.updateHostDisplay (
        juce::AudioProcessor::ChangeDetails().withProgramChanged (true).withNonParameterStateChanged (true));
}
} // namespace

AudioEditorExtended::AudioEditorExtended (AudioProcessorBase& processor) : AudioEditorHelpers (processor)
{
    buildMainPageWidgets();
    buildBrowserPage();

    // Both name displays show the program's name (with its mark of unsaved changes) at once.
    auto name = processor.getProgramName (processor.getCurrentProgram());
    if (processor.isModified())
        name << "*";
    post (StringEvent (EventId::ProgramNameChanged, name));

    progressPanel = &ownWidget (
        std::make_unique<ProgressPanel> (*this, kProgressPanelBounds.width, kProgressPanelBounds.height));
    progressPanel->setTopLeftPosition (kProgressPanelBounds.getPosition());
    browserPage->addChildComponent (*progressPanel);
    progressPanel->setVisible (false);

    // Over both pages and the footer, below the dialogs: a message about a picture that cannot
    // be stored shows above it.
    profileDialog = &ownWidget (std::make_unique<ProfileDialog> (*this, getWidth(), getHeight()));
    addChildComponent (*profileDialog);
    if (textDialogSlot != nullptr)
        profileDialog->toBehind (textDialogSlot.get());

    for (auto id : {EventId::SavePreset, EventId::SyncPresets, EventId::EditProfile,
                    EventId::NameSearchChanged, EventId::AuthorSearchChanged, EventId::TagFilterChanged,
                    EventId::RatingFilterChanged, EventId::ApprovalFilterChanged, EventId::LoadPreset,
                    EventId::DeletePreset, EventId::CurrentPresetChanged})
        subscribe (id);
}

AudioEditorExtended::~AudioEditorExtended()
{
    detachFromPresetManager();
}

void AudioEditorExtended::detachFromPresetManager()
{
    // A save still waiting for its dialog finds no editor from now on.
    aliveToken.reset();
    if (presetManager != nullptr)
        presetManager->detachListener (this);
    presetManager = nullptr;
}

void AudioEditorExtended::releaseProcessorParts()
{
    detachFromPresetManager();
    AudioEditorHelpers::releaseProcessorParts();
}

// ---- construction ---------------------------------------------------------------------------------

void AudioEditorExtended::buildMainPageWidgets()
{
    browserButton = createButton (
        kBrowserButtonPosition.x, kBrowserButtonPosition.y, ArtworkData::PresetBrowserButton_png,
        ArtworkData::PresetBrowserButton_pngSize, nullptr, {}, ButtonStyle::ThreeFrames);
    browserButton->addClickCallbacks ([this] { openBrowserPage(); });

    menuButtons[0] = createMenuButton (nullptr, true);
}

Button* AudioEditorExtended::createMenuButton (juce::Component* parent, bool mainPage)
{
    auto* button = createButton (getWidth() - kMenuButtonRightInset, 0, ArtworkData::MainMenuButton_png,
                                 ArtworkData::MainMenuButton_pngSize, parent, {}, ButtonStyle::TwoFrames);
    // The menu opens on the press, as menus do.
    button->setTriggeredOnMouseDown (true);
    button->addClickCallbacks ([this, mainPage] { showMainMenu (mainPage); });
    return button;
}

void AudioEditorExtended::buildBrowserPage()
{
    browserPage = createImagePanel (ArtworkData::PresetBrowserBackground_png,
                                    ArtworkData::PresetBrowserBackground_pngSize, 0, 0, this, true, false);
    // Directly above the main page, below the dialogs.
    if (textDialogSlot != nullptr)
        browserPage->toBehind (textDialogSlot.get());

    closeButton = createButton (
        kCloseButtonPosition.x, kCloseButtonPosition.y, ArtworkData::PresetBrowserCloseButton_png,
        ArtworkData::PresetBrowserCloseButton_pngSize, browserPage, {}, ButtonStyle::ThreeFrames);
    closeButton->addClickCallbacks ([this] { closeBrowserPage(); });

    menuButtons[1] = createMenuButton (browserPage, false);

    presetFilter = &ownWidget (std::make_unique<PresetFilter> (*this));
    presetFilter->setTopLeftPosition (kPresetFilterPosition);
    browserPage->addAndMakeVisible (*presetFilter);

    // It shows itself once it has a preset.
    presetDetails = &ownWidget (std::make_unique<PresetDetails> (*this));
    presetDetails->setTopLeftPosition (kPresetDetailsPosition);
    browserPage->addChildComponent (*presetDetails);

    for (int i = 0; i < kPresetListRows; ++i)
    {
        const auto position = presetRowPosition (i);
        auto& row =
            ownWidget (std::make_unique<PresetLine> (*this, *this, *browserPage, position.x, position.y));
        browserPage->addChildComponent (row);
        presetRows.push_back (&row);
    }

    morePresetsLabel =
        createLabel (HintText::get (HintId::MorePresets), kLabelFont, kMorePresetsColour,
                     {0, 0, kMorePresetsLabelWidth, kMorePresetsLabelHeight}, browserPage, false);

    struct PagingButton
    {
        const char* png;
        int size;
        void (AudioEditorExtended::*action)();
    };
    const PagingButton paging[] = {{ArtworkData::PageFirstButton_png, ArtworkData::PageFirstButton_pngSize,
                                    &AudioEditorExtended::firstPage},
                                   {ArtworkData::PagePreviousButton_png,
                                    ArtworkData::PagePreviousButton_pngSize,
                                    &AudioEditorExtended::previousPage},
                                   {ArtworkData::PageNextButton_png, ArtworkData::PageNextButton_pngSize,
                                    &AudioEditorExtended::nextPage},
                                   {ArtworkData::PageLastButton_png, ArtworkData::PageLastButton_pngSize,
                                    &AudioEditorExtended::lastPage}};
    for (int i = 0; i < 4; ++i)
    {
        const auto position = pagingButtonPosition (i);
        auto* button = createButton (position.x, position.y, paging[i].png, paging[i].size, browserPage, {},
                                     ButtonStyle::Tinted);
        button->addClickCallbacks ([this, action = paging[i].action] { (this->*action)(); });
        pagingButtons[(size_t)i] = button;
    }

    pageLabel = createLabel ({}, kLabelFont, kPageLabelColour, kPageLabelBounds.toRectangle(), browserPage);

    buildNameTrio (nullptr, 0);
    buildNameTrio (browserPage, 1);
}

void AudioEditorExtended::buildNameTrio (juce::Component* parent, int index)
{
    const int x = (getWidth() - kNameDisplayWidth) / 2;
    auto& display =
        ownWidget (std::make_unique<PresetNameDisplay> (*this, kNameDisplayWidth, kNameDisplayHeight));
    display.setTopLeftPosition (x, kNameDisplayY);
    (parent != nullptr ? *parent : getBackground()).addAndMakeVisible (display);
    nameDisplays[(size_t)index] = &display;

    auto* previous = createButton (x + kPreviousButtonOffset, 0, ArtworkData::PresetPreviousButton_png,
                                   ArtworkData::PresetPreviousButton_pngSize, parent,
                                   HintText::get (HintId::PreviousPreset), ButtonStyle::Tinted);
    previous->addClickCallbacks ([this] { stepPreset (false); });
    auto* next = createButton ((getWidth() + kNameDisplayWidth) / 2 + kNextButtonOffset, 0,
                               ArtworkData::PresetNextButton_png, ArtworkData::PresetNextButton_pngSize,
                               parent, HintText::get (HintId::NextPreset), ButtonStyle::Tinted);
    next->addClickCallbacks ([this] { stepPreset (true); });
    stepButtons[(size_t)(2 * index)] = previous;
    stepButtons[(size_t)(2 * index + 1)] = next;
}

void AudioEditorExtended::placePagesBehind (juce::Component& footer)
{
    getBackground().toBehind (&footer);
    browserPage->toBehind (&footer);
}

// ---- PresetListener ---------------------------------------------------------------------------------

void AudioEditorExtended::attachPresetManager (PresetManager* manager)
{
    presetManager = manager;
    openingAwaitsWindow = false;
    // An open library is used at once. One that is not open yet is never opened here, on the
    // host's message thread: it opens on a thread of its own, and the list and the folders follow
    // when it is open. An opening under way tells this editor when the manager attaches it; one
    // not begun yet begins once the window is on screen, and the progress panel says so from now.
    libraryReady = manager == nullptr || manager->isLibraryOpen();
    if (manager == nullptr)
        return;
    if (libraryReady)
    {
        showPresetsFolder();
        return;
    }
    if (!manager->isLibraryOpening())
    {
        openingAwaitsWindow = true;
        libraryOpeningStarted();
    }
}

void AudioEditorExtended::startOpeningWhenShown()
{
    if (!openingAwaitsWindow || presetManager == nullptr || !isShowing())
        return;
    openingAwaitsWindow = false;
    // Another editor of this processor may have opened the library meanwhile.
    if (presetManager->isLibraryOpen())
        libraryOpened (presetManager->isLibraryUsable());
    else
        presetManager->openLibraryInBackground();
}

void AudioEditorExtended::showPresetsFolder()
{
    const auto folder = presetManager->getPresetsFolder();
    presetDetails->setPresetsFolder (folder);
    profileDialog->setPresetsFolder (folder);
}

void AudioEditorExtended::libraryOpeningStarted()
{
    libraryReady = false;
    showOpeningStatus (kOpeningStatus);
    progressPanel->setProgress (0.0f);
    progressPanel->setVisible (true);
    refreshPresetList (false);
}

void AudioEditorExtended::libraryOpeningProgress (float fraction)
{
    libraryProgress.store (fraction, std::memory_order_relaxed);
    libraryProgressFlag.store (true, std::memory_order_release);
}

void AudioEditorExtended::libraryLocked (bool locked)
{
    if (!libraryReady)
        showOpeningStatus (locked ? kLockedStatus : kOpeningStatus);
}

void AudioEditorExtended::libraryRepairedElsewhere (bool repairing)
{
    if (!libraryReady)
        showOpeningStatus (repairing ? kRepairingStatus : kOpeningStatus);
}

juce::String AudioEditorExtended::libraryNotReadyHint() const
{
    if (presetManager->isLibraryRepairedElsewhere())
        return kLibraryRepairingHint;
    return presetManager->isLibraryLocked() ? kLibraryLockedHint : kLibraryOpeningHint;
}

void AudioEditorExtended::showOpeningStatus (const juce::String& status)
{
    if (status == openingStatus)
        return;
    openingStatus = status;
    progressPanel->setStatus (status);
}

void AudioEditorExtended::libraryOpened (bool available)
{
    libraryReady = true;
    openingStatus = {};
    libraryProgressFlag.store (false, std::memory_order_relaxed);
    if (!isSyncBusy())
        progressPanel->setVisible (false);
    if (presetManager == nullptr)
        return;
    if (available)
    {
        showPresetsFolder();
        // A message saying that the library is locked is no longer so once it lists its presets.
        if (auto* screen = getMessageScreen())
            screen->withdraw (Database::kLockedTitle);
    }
    refreshPresetList (true);
    showPresetDetails (nullptr);
}

void AudioEditorExtended::loadPreset (const juce::String& hash, const juce::String& name)
{
    if (presetManager == nullptr || !isContentHash (hash))
        return;
    if (getAudioProcessor().isModified())
    {
        replaceProgramAfterAsking (std::make_unique<StringEvent> (EventId::LoadPreset, hash));
        return;
    }
    replaceProgramWithPreset (hash, name);
}

void AudioEditorExtended::replaceProgramAfterAsking (std::unique_ptr<Event> replacement)
{
    if (replacement == nullptr)
        return;
    if (getAudioProcessor().isModified())
    {
        // Without a dialog to ask with, nothing unsaved is replaced.
        if (auto* dialog = getConfirmationDialog())
            dialog->show (kUnsavedTitle, kUnsavedQuestion, std::move (replacement), nullptr, true);
        return;
    }
    post (*replacement);
}

void AudioEditorExtended::askBeforeReplacingProgram (std::function<void()> replace)
{
    if (!replace)
        return;
    if (!getAudioProcessor().isModified())
    {
        replace();
        return;
    }
    // Without a dialog to ask with, nothing unsaved is replaced.
    if (auto* dialog = getConfirmationDialog())
        dialog->show (kUnsavedTitle, kUnsavedQuestion, nullptr, nullptr, true,
                      [replace = std::move (replace)] (OkCancelDialog::Answer answer)
                      {
                          if (answer == OkCancelDialog::Answer::First)
                              replace();
                      });
}

void AudioEditorExtended::replaceProgramWithPreset (const juce::String& hash, const juce::String& name)
{
    // Only a content hash ever names a file.
    if (presetManager == nullptr || !isContentHash (hash))
        return;
    // A preset is what the library lists: nothing is loaded before it is open.
    if (!libraryReady)
    {
        showHint (libraryNotReadyHint());
        return;
    }

    // A file larger than any program is refused before it is read.
    const auto file = getHashedFile (presetManager->getPresetsFolder(), hash);
    if (!file.exists())
    {
        showHint (kMissingPresetHint);
        return;
    }
    if (file.getSize() > (juce::int64)kProgramStateBytes)
    {
        showHint (kDamagedPresetHint);
        return;
    }
    if (file.isDirectory() || !juce::FileInputStream (file).openedOk())
    {
        showHint (kUnreadablePresetHint);
        return;
    }

    // Read whole and matching its hash, or it is no preset.
    juce::MemoryBlock block;
    if (!presetManager->readPresetFile (hash, block))
    {
        showHint (kDamagedPresetHint);
        return;
    }

    // Only a block of a program's size and a known version is applied; the program stays as it
    // was otherwise.
    auto& processor = getAudioProcessor();
    if (!processor.loadProgramBlock (block.getData(), block.getSize()))
    {
        showHint (blockVersion (block) > 1 ? kNewerPresetHint : kDamagedPresetHint);
        return;
    }

    post (StringEvent (EventId::CurrentPresetChanged, hash));
    processor.changeProgramName (processor.getCurrentProgram(), name);
    tellHostProgramChanged (processor);
    presetManager->selectPreset (hash, false);
}

bool AudioEditorExtended::setPresetTag (const juce::String& hash, int tagIndex)
{
    return presetManager != nullptr && presetManager->setPresetTag (hash, tagIndex);
}

bool AudioEditorExtended::setPresetRating (const juce::String& hash, int rating)
{
    return presetManager != nullptr && presetManager->setPresetRating (hash, rating);
}

bool AudioEditorExtended::setPresetPrivate (const juce::String& hash, bool isPrivate)
{
    return presetManager != nullptr && presetManager->setPresetPrivate (hash, isPrivate);
}

bool AudioEditorExtended::renameQueuedPreset (const juce::String& hash, const juce::String& name)
{
    return presetManager != nullptr && presetManager->renameQueuedPreset (hash, name);
}

bool AudioEditorExtended::canRenamePreset (const juce::String& hash)
{
    return presetManager != nullptr && presetManager->isPresetRenamable (hash);
}

bool AudioEditorExtended::isPresetUploading (const juce::String& hash)
{
    return presetManager != nullptr && presetManager->isPresetUploading (hash);
}

void AudioEditorExtended::showPresetFamily (const juce::String& hash)
{
    if (presetManager == nullptr)
        return;
    presetManager->showPresetFamily (hash);
    refreshPresetList (false);
}

void AudioEditorExtended::showPresetDetails (const PresetRecord* record)
{
    if (presetManager == nullptr || !libraryReady)
    {
        presetDetails->showPreset (nullptr, {}, AuthorProfile{});
        return;
    }

    if (record == nullptr)
    {
        // Leaving a row shows the current preset again.
        const auto current = presetManager->getCurrentHash();
        if (current.isEmpty())
            return;
        const auto currentRecord = presetManager->getPreset (current);
        showPresetDetails (&currentRecord);
        return;
    }

    if (record->isEmpty())
    {
        presetDetails->showPreset (nullptr, {}, AuthorProfile{});
        return;
    }

    // The user's own presets carry no author until they are published.
    const auto author = record->author.isNotEmpty() ? record->author : presetManager->getUserName();
    presetDetails->showPreset (record, author, AuthorProfile::read (*presetManager, author));
}

void AudioEditorExtended::deletePreset (const juce::String& hash)
{
    if (presetManager == nullptr || !isContentHash (hash))
        return;
    const auto record = presetManager->getPreset (hash);
    if (!isOfferedForDeletion (hash, record))
        return;
    // The question names the preset it is about.
    if (auto* dialog = getConfirmationDialog())
        dialog->show (kDeleteTitle, kDeleteQuestion + "\n\n\"" + record.name + "\"",
                      std::make_unique<StringEvent> (EventId::DeletePreset, hash), nullptr, true);
}

void AudioEditorExtended::refreshPresetList (bool jumpToCurrent)
{
    if (presetManager == nullptr || !libraryReady)
    {
        // Nothing is listed, and nothing says the library is empty: while it opens, the progress
        // panel says what holds it up.
        for (auto* row : presetRows)
            row->setPreset (nullptr, {}, {}, 0);
        morePresetsLabel->setTopLeftPosition (morePresetsLabelPosition (0));
        morePresetsLabel->setVisible (presetManager == nullptr);
        pageLabel->setText (presetManager == nullptr ? "Page 1/1" : "", juce::dontSendNotification);
        return;
    }

    auto& manager = *presetManager;
    // An edit in progress is reported before the list is read, and then one reading of the library
    // answers for the whole page.
    for (auto* row : presetRows)
        row->endNameEdit();
    const auto answers = manager.answerListAtOnce (jumpToCurrent);
    const int pages = choosePresetPage (manager, jumpToCurrent);
    const int shown = showPresetPage (manager, presetRows);

    morePresetsLabel->setTopLeftPosition (morePresetsLabelPosition (shown));
    morePresetsLabel->setVisible (shown < kPresetListRows);

    pageLabel->setText ("Page " + juce::String (manager.getPage() + 1) + "/" + juce::String (pages),
                        juce::dontSendNotification);
}

void AudioEditorExtended::syncStarted()
{
    syncBusy.store (true, std::memory_order_release);
    syncStartedFlag.store (true, std::memory_order_release);
}

void AudioEditorExtended::syncFinished()
{
    syncBusy.store (false, std::memory_order_release);
    syncFinishedFlag.store (true, std::memory_order_release);
}

void AudioEditorExtended::syncProgressChanged (float progress)
{
    syncProgress.store (progress, std::memory_order_relaxed);
    syncProgressFlag.store (true, std::memory_order_release);
}

void AudioEditorExtended::syncStatusChanged (const juce::String& status)
{
    {
        const std::lock_guard<std::mutex> guard (syncStatusMutex);
        syncStatus = status;
    }
    syncStatusFlag.store (true, std::memory_order_release);
}

void AudioEditorExtended::showFilterState (const PresetFilterState& state)
{
    if (presetFilter != nullptr)
        presetFilter->setFilterState (state.authorSearch, state.nameSearch, state.approvalFilter,
                                      state.tagFilter, state.ratingFilter);
}

// ---- the refresh timer ------------------------------------------------------------------------------

void AudioEditorExtended::timerCallback()
{
    AudioEditorHelpers::timerCallback();

    startOpeningWhenShown();

    if (syncStartedFlag.exchange (false, std::memory_order_acquire))
        progressPanel->setVisible (true);
    if (syncFinishedFlag.exchange (false, std::memory_order_acquire))
    {
        // A pass that started since keeps the panel.
        if (!isSyncBusy())
            progressPanel->setVisible (false);
        refreshPresetList (true);
    }
    if (syncProgressFlag.exchange (false, std::memory_order_acquire))
        progressPanel->setProgress (syncProgress.load (std::memory_order_relaxed));
    if (libraryProgressFlag.exchange (false, std::memory_order_acquire) && !libraryReady)
    {
        // Only a first use reports progress: the factory presets are being unpacked.
        showOpeningStatus (kUnpackingStatus);
        progressPanel->setProgress (libraryProgress.load (std::memory_order_relaxed));
    }
    if (syncStatusFlag.exchange (false, std::memory_order_acquire))
    {
        juce::String status;
        {
            const std::lock_guard<std::mutex> guard (syncStatusMutex);
            status = syncStatus;
        }
        progressPanel->setStatus (status);
    }
}

// ---- events ---------------------------------------------------------------------------------------

void AudioEditorExtended::handleEvent (const Event& event)
{
    switch (event.id)
    {
    case EventId::SavePreset:
        savePreset();
        // The name's dialog is open now, or a message says why none comes.
        endDialogWait();
        return;
    case EventId::SyncPresets:
        startSync();
        return;
    case EventId::EditProfile:
        editProfile();
        endDialogWait();
        return;
    case EventId::LoadPreset:
    {
        const auto hash = event.getString();
        if (presetManager == nullptr || !isContentHash (hash))
            return;
        replaceProgramWithPreset (hash, presetManager->getPreset (hash).name);
        refreshPresetList (true);
        showPresetDetails (nullptr);
        return;
    }
    case EventId::CurrentPresetChanged:
        showCurrentPresetsPage (event.getString());
        return;
    case EventId::DeletePreset:
    {
        const auto hash = event.getString();
        if (presetManager == nullptr || !isContentHash (hash))
            return;
        if (!libraryReady)
        {
            tellLibraryNotOpen();
            return;
        }
        presetManager->deletePreset (hash);
        refreshPresetList (false);
        return;
    }
    default:
        break;
    }

    if (presetManager == nullptr)
        return AudioEditorHelpers::handleEvent (event);

    if (!applyFilterEvent (presetManager->filter, event))
        return AudioEditorHelpers::handleEvent (event);
    refreshPresetList (true);
}

void AudioEditorExtended::showCurrentPresetsPage (const juce::String& hash)
{
    // A program restored while the editor is open (a host's session, the standalone's loaded
    // state) names its preset here, on whichever thread it was restored: the list turns to that
    // preset's page and marks it, as after a load from the list. A later change has made another
    // preset current when the manager no longer names this one; a row already showing it marks
    // itself.
    if (presetManager == nullptr || !libraryReady || hash != presetManager->getCurrentHash())
        return;
    for (auto* row : presetRows)
        if (row->isVisible() && row->getRecord() != nullptr && row->getRecord()->hash == hash)
            return;
    refreshPresetList (true);
}

void AudioEditorExtended::savePreset()
{
    if (presetManager == nullptr)
        return;
    if (!libraryReady)
    {
        tellLibraryNotOpen();
        return;
    }

    // The stored state, and so its hash, does not depend on the name: the name goes for the
    // capture only and is back before anything shows, so the name displays and the host go on
    // showing it while the user is asked for the new one. A preset stored under a new name gives
    // the program that name.
    auto& processor = getAudioProcessor();
    const int program = processor.getCurrentProgram();
    const auto previousName = processor.getProgramName (program);
    processor.changeProgramName (program, {});
    juce::MemoryBlock state;
    processor.getCurrentProgramStateInformation (state);
    processor.changeProgramName (program, previousName);

    // The manager posts every message of a save itself.
    presetManager->savePreset (state, previousName, presetManager->getCurrentHash(),
                               [alive = std::weak_ptr<AudioEditorExtended*> (aliveToken), &processor,
                                program] (const SaveResult& result)
                               {
                                   if (result.outcome != SaveOutcome::saved)
                                       return;
                                   // The manager made the new preset the current one.
                                   if (const auto editor = alive.lock();
                                       editor != nullptr && *editor != nullptr)
                                   {
                                       // The browser opens on the new preset's page.
                                       (*editor)->refreshPresetList (true);
                                       (*editor)->getServices().clearProgramModified();
                                   }
                                   processor.changeProgramName (program, result.name);
                                   tellHostProgramChanged (processor);
                               });
}

void AudioEditorExtended::startSync()
{
    if (presetManager == nullptr || isSyncBusy())
        return;
    // The progress panel is the opening's until the library is open.
    if (!libraryReady)
    {
        tellLibraryNotOpen();
        return;
    }
    if (!presetManager->startSync() && !presetManager->isSyncRunning())
    {
        // No pass started after all (the library cannot be opened, or the last pass's thread had
        // not ended yet): nothing shows a pass that does not run.
        syncBusy.store (false, std::memory_order_release);
        syncStartedFlag.store (false, std::memory_order_release);
    }
    refreshPresetList (false);
}

void AudioEditorExtended::editProfile()
{
    if (presetManager == nullptr)
        return;
    // The profile and the user's name are the library's.
    if (!libraryReady)
    {
        tellLibraryNotOpen();
        return;
    }
    const auto user = presetManager->getUserName();
    if (user.isEmpty())
    {
        post (StringEvent (EventId::ShowMessage, HintText::get (HintId::EditProfileNotice)));
        return;
    }
    auto profile = AuthorProfile::read (*presetManager, user);
    profile.teaser = profile.teaser.replace ("''", "'");
    profileDialog->showProfile (profile);
    // Shown in front of the pages, but never in front of the dialogs: a message about a picture
    // that cannot be stored must be seen.
    if (textDialogSlot != nullptr)
        profileDialog->toBehind (textDialogSlot.get());
}

void AudioEditorExtended::showHint (const juce::String& text)
{
    post (StringEvent (EventId::ShowHint, text));
}

void AudioEditorExtended::tellLibraryNotOpen()
{
    post (StringEvent (EventId::ShowMessage, presetManager->libraryNotOpenMessage()));
}

// ---- pages ------------------------------------------------------------------------------------------

void AudioEditorExtended::openBrowserPage()
{
    browserPage->setVisible (true);
    getBackground().setVisible (false);
    // Learning a controller needs the main page's controls.
    post (ActionEvent (EventId::MidiLearnOff));
}

void AudioEditorExtended::closeBrowserPage()
{
    getBackground().setVisible (true);
    browserPage->setVisible (false);
}

bool AudioEditorExtended::isBrowserPageOpen() const noexcept
{
    return browserPage->isVisible();
}

void AudioEditorExtended::goToPage (int page)
{
    presetManager->setPage (page);
    refreshPresetList (false);
}

void AudioEditorExtended::firstPage()
{
    if (presetManager != nullptr && libraryReady && presetManager->getPage() > 0)
        goToPage (0);
}

void AudioEditorExtended::previousPage()
{
    if (presetManager == nullptr || !libraryReady)
        return;
    const int page = presetManager->getPage();
    if (page > 0)
        goToPage (page - 1);
}

void AudioEditorExtended::nextPage()
{
    if (presetManager == nullptr || !libraryReady)
        return;
    const int page = presetManager->getPage();
    if (page < presetManager->countPages() - 1)
        goToPage (page + 1);
}

void AudioEditorExtended::lastPage()
{
    if (presetManager == nullptr || !libraryReady)
        return;
    const int last = presetManager->countPages() - 1;
    if (presetManager->getPage() < last)
        goToPage (last);
}

void AudioEditorExtended::stepPreset (bool next)
{
    if (presetManager == nullptr)
        return;
    if (!libraryReady)
    {
        showHint (libraryNotReadyHint());
        return;
    }
    juce::String hash, name;
    if (!presetManager->getAdjacentPreset (next, hash, name))
        return;

    replaceProgramAfterAsking (std::make_unique<StringEvent> (EventId::LoadPreset, hash));
}

// ---- the main menu ----------------------------------------------------------------------------------

juce::PopupMenu AudioEditorExtended::createMainMenu (bool mainPage) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Preset");
    if (mainPage)
        menu.addItem (newPresetItem, "New");
    menu.addItem (savePresetItem, "Save");

    menu.addSectionHeader ("Online Preset Library");
    if (isSyncBusy())
        menu.addItem (syncItem, "Syncing...", false);
    else
        menu.addItem (syncItem, "Sync");
    menu.addItem (editProfileItem, "Edit Author Profile");

    if (mainPage)
    {
        menu.addSectionHeader ("MIDI Learn");
        menu.addItem (midiLearnItem, "Show / Hide");
    }

    menu.addSectionHeader ("Web");
    menu.addItem (helpPageItem, "Help / Tutorials");
    menu.addItem (updatePageItem, "Check for Updates");
    return menu;
}

void AudioEditorExtended::showMainMenu (bool mainPage)
{
    auto menu = createMainMenu (mainPage);
    menu.setLookAndFeel (&getLayout());
    juce::Component::SafePointer<AudioEditorExtended> editor (this);
    closeMenuOnChoice (menu,
                       [editor] (int itemId)
                       {
                           // What the user types from the choice on is for the dialog it opens,
                           // however long the dialog takes to come.
                           if (editor != nullptr && (itemId == savePresetItem || itemId == editProfileItem))
                               editor->expectDialog();
                       });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&getMainMenuButton (mainPage)),
                        [editor] (int itemId)
                        {
                            if (editor != nullptr)
                                editor->mainMenuItemChosen (itemId);
                        });
}

void AudioEditorExtended::mainMenuItemChosen (int itemId)
{
    switch (itemId)
    {
    case newPresetItem:
        replaceProgramAfterAsking (std::make_unique<ActionEvent> (EventId::NewPreset));
        break;
    case savePresetItem:
        post (ActionEvent (EventId::SavePreset));
        break;
    case syncItem:
        // The disabled "Syncing..." item cannot be chosen; a pass that started since is left alone.
        post (ActionEvent (EventId::SyncPresets));
        break;
    case editProfileItem:
        post (ActionEvent (EventId::EditProfile));
        break;
    case midiLearnItem:
        post (ActionEvent (EventId::ToggleMidiLearn));
        break;
    case helpPageItem:
        getLinkOpener().open (getHelpPageUrl());
        break;
    case updatePageItem:
        getLinkOpener().open (getUpdatePageUrl());
        break;
    default:
        break;
    }
}

juce::String AudioEditorExtended::getWebSite() const
{
    // Like the exchange's endpoint: a preference points the editor at a site; a text that is no
    // plain web address is ignored.
    if (presetManager != nullptr)
    {
        auto site = presetManager->readUserPreference (kWebSiteKey).trim();
        while (site.endsWithChar ('/'))
            site = site.dropLastCharacters (1);
        // The pages of the site must be addresses the link opener opens (https only).
        if (site.isNotEmpty() && LinkOpener::isAllowed (productPageUrlOf (site)) &&
            LinkOpener::isAllowed (updateCheckUrlOf (site)))
            return site;
    }
    return kBuiltInWebSite;
}

juce::String AudioEditorExtended::getUpdatePageUrl() const
{
    return updateCheckUrlOf (getWebSite());
}

juce::String AudioEditorExtended::getHelpPageUrl() const
{
    const std::pair<const char*, juce::String> parameters[] = {
        {"product", kProductName}, {"version", kVersionText}, {"system", kSystemName}};
    juce::StringArray pairs;
    for (const auto& [name, value] : parameters)
        pairs.add (juce::URL::addEscapeChars (name, true) + "=" + juce::URL::addEscapeChars (value, true));
    return productPageUrlOf (getWebSite()) + "?" + pairs.joinIntoString ("&");
}

} // namespace tw
