#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "BrowserListBox.h"
#include "CatListBox.h"
#include "HoldToMenu.h"
#include "SearchEditor.h"
#include "presets/BankIndex.h"
#include "presets/BankPollThread.h"
#include "presets/FavouriteKeys.h"
#include "presets/FileIdentity.h"
#include "presets/FolderListingCache.h"
#include "shared/ProcessorSnapshot.h"
#include "ui/controls/InlineMenu.h"

#include <functional>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

class PluginProcessor;

// The preset bank browser: an overlay inside the plug-in window with the bank's folders (and the
// Favorites and Search views) on the left, the presets of the chosen view on the right, a search
// field, a row of actions, an info strip, and two inline panels (names and descriptions; questions
// before anything goes to the Trash) that open over it.
//
// Message thread only, except the bank poll thread it owns (`poller`), which walks the bank and
// posts a fresh index back; the browser hands it the current index while it is idle and stops it
// before any member it could reach is destroyed. The editor owns one browser for its whole life,
// adds it hidden and shows it through setShown.
class KVBankBrowser : public juce::Component,
                      public juce::DragAndDropContainer,
                      private juce::Timer,
                      public juce::ListBoxModel,
                      public BankPollThread::Owner
{
public:
    // The bank poll thread ("T46 preset bank poll"): one walk per start, result posted back.
    using FingerprintThread = BankPollThread;

    //==============================================================================
    // Look of the browser and of every child that has none of its own: the framework's look with
    // the palette's colours, Inter text, and button and toggle texts that grow with their size.
    class BrowserLAF : public juce::LookAndFeel_V4
    {
    public:
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    };

    // Draws the favourites-only button as a five-pointed star instead of its text.
    class GlyphFitLAF : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    };

    // OK and CANCEL of the inline panels: outlined rounded buttons that fill only on hover or press.
    class EdgeButtonLAF : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background, bool mouseOver,
                                   bool down) override;
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    };

    //==============================================================================
    // The one form for names, descriptions and tags. Its mode lives in the browser (renameMode,
    // descriptionMode, folderMode); the mode decides which rows show and what OK runs.
    class SavePanel : public juce::Component
    {
    public:
        static constexpr int kDescriptionLimit = 200; // characters the info strip shows
        static constexpr int kTagLimit = 12;

        SavePanel();
        ~SavePanel() override;

        void resized() override;
        void paint (juce::Graphics&) override;

        void updateDescriptionCounter();
        void updateTagCounter();

        // Where the line above the buttons and the hover help are drawn (local pixels); the help
        // box is empty when less than 10 units of height are left for it.
        juce::Rectangle<float> roleLineBox() const;
        juce::Rectangle<float> helpBox() const;

        EdgeButtonLAF edgeLaf;
        juce::Label nameCaption { {}, "NAME" };
        juce::Label descriptionLabel { {}, "DESCRIPTION" };
        juce::Label tagsLabel { {}, "TAGS (comma separated)" };
        juce::TextEditor nameEditor;
        juce::TextEditor descriptionEditor;
        juce::TextEditor tagsEditor;
        juce::ToggleButton roleToggle { "apply this instance's mode" };
        juce::TextButton okButton { "OK" };
        juce::TextButton cancelButton { "CANCEL" };
        juce::String roleLine;
        juce::Rectangle<int> lockArea;
        juce::Label descriptionCounter;
        juce::Label tagsCounter;
        juce::String hoverHelp;

        // Why OK did nothing, shown on the form itself (the browser's info strip lies under it),
        // whole and at a legible size at every window width: it sits in the free space above the
        // buttons and grows upwards over the fields as far as the text needs, never over the name
        // row. A click on it, typing in a field or the next opening of the form takes it away.
        class RefusalNote : public juce::Component
        {
        public:
            RefusalNote() { setName ("refusal"); }
            void paint (juce::Graphics&) override;
            void mouseDown (const juce::MouseEvent&) override { setVisible (false); }

            juce::String text;
            juce::Font font;
        };
        RefusalNote refusal;

        // Text height of the note in pixels: the form's own 12 units, never below what a display at
        // 100 % shows legibly.
        static constexpr float kMinRefusalTextPx = 9.5f;
        void showRefusal (const juce::String& message);
        void layoutRefusal();

    private:
        float scale() const noexcept { return static_cast<float> (getWidth()) / 480.0f; }

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SavePanel)
    };

    // The question asked before anything is moved to the Trash: up to four lines, OK and CANCEL.
    class WarningInlinePanel : public juce::Component
    {
    public:
        WarningInlinePanel();
        ~WarningInlinePanel() override;

        void resized() override;
        void paint (juce::Graphics&) override;

        // The box the message is fitted into (local pixels).
        juce::Rectangle<int> messageBox() const;

        EdgeButtonLAF edgeLaf;
        juce::TextButton okButton { "OK" };
        juce::TextButton cancelButton { "CANCEL" };
        std::function<void()> onOk;
        std::function<void()> onCancel;
        juce::String message;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WarningInlinePanel)
    };

    // A transparent layer over the whole editor while the browser shows: a click outside the
    // browser closes it, and the rest of a double click that closed it is swallowed too.
    class OutsideCatcher : public juce::Component, private juce::Timer
    {
    public:
        explicit OutsideCatcher (KVBankBrowser& owner);
        ~OutsideCatcher() override;

        bool hitTest (int x, int y) override;
        void mouseDown (const juce::MouseEvent&) override;
        void visibilityChanged() override;
        void timerCallback() override;

        KVBankBrowser* browser;
        juce::uint32 hideNotBefore = 0; // millisecond counter; 0 = none

    private:
        friend class KVBankBrowser;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutsideCatcher)
    };

    // Model of the category list: row 0 Favorites, row 1 Search, row i + 2 folder i.
    class CatModel : public juce::ListBoxModel
    {
    public:
        // What a category row shows: its text, where the text starts and its colour.
        struct RowLook
        {
            juce::String text;
            int textX = 0;
            juce::Colour colour;
        };
        RowLook rowLook (int row, int height, bool selected) const;

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        void backgroundClicked (const juce::MouseEvent&) override;
        juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

        KVBankBrowser* browser = nullptr;
    };

    // What each opener of the save panel asks of it.
    enum class SavePanelMode
    {
        save,
        saveAs,
        rename,
        description,
        newFolder,
        renameFolder
    };

    struct SavePanelSetup
    {
        SavePanelMode mode = SavePanelMode::saveAs;
        juce::String nameText;        // what the name field starts with
        juce::String descriptionText; // description and tags rows (ignored in the folder modes)
        juce::String tagsText;
        juce::String roleLine;              // the line above the buttons
        bool roleToggleShown = false;       // save modes only: the instance has a channel mode
        std::function<void()> onRoleToggle; // SAVE only: re-derives the name
        std::function<void()> onOk;         // what OK runs
        juce::String folderPath;            // RENAME FOLDER: the folder; NEW FOLDER: the parent
    };

    //==============================================================================
    explicit KVBankBrowser (PluginProcessor& processor);
    ~KVBankBrowser() override;

    // Filled in by the editor; an empty callback does nothing.
    std::function<void (const juce::String&)> onPresetLoaded;  // after a load or a save
    std::function<void (const juce::String&)> onPresetRenamed; // the loaded preset got a new name
    std::function<void (const juce::String&)> onStatus;        // messages while hidden, preset notes

    // Opens the editor's in-window menu: anchor component, point in its coordinates, one page,
    // result function. The editor fills it with its menu host; empty means no menu opens.
    std::function<void (juce::Component*, juce::Point<int>, MenuItems, std::function<void (int)>)> showMenu;

    // The 32-bit millisecond counter every deadline of the browser is measured on. Tests replace it.
    std::function<juce::uint32()> millisecondCounter = [] { return juce::Time::getMillisecondCounter(); };

    std::vector<juce::TextButton*> actionButtons();

    // The name of the loaded preset as the browser knows it; the editor sets it at start and
    // whenever a restored session or an A/B switch names another sound.
    void setLoadedName (const juce::String& name) { loadedName = name; }
    const juce::String& getLoadedName() const noexcept { return loadedName; }

    //==============================================================================
    // Showing, views, keys and status.
    void setShown (bool show);
    bool handleKey (const juce::KeyPress& key, juce::Component* source);
    static bool isBrowserKey (const juce::KeyPress& key);
    void showStatus (const juce::String& text);
    bool isPanelOpen() const;
    void closePanels();
    void showFolder (int folderIndex);
    void clearSearch();
    void runSearch();
    void focusCategoryList();
    void focusPresetList (bool selectFirst);
    bool selectPresetRow (const juce::File& file);
    bool selectFolderOf (const juce::File& file);
    bool checkNoteLength (const juce::String& note);
    bool checkTagList (const juce::String& tags);
    void confirm (const juce::String& message, std::function<void()> action);

    // Loading and stepping.
    void loadPresetAt (int row, bool close);
    void stepPreset (int direction);
    void stepAll (int direction);
    void computeStepNeighbours (int row);
    void selectLoadedPreset();
    juce::Array<juce::File> allPresetsInFolderOrder();
    juce::String currentStepRingKind() const;

    // The bank, its index and the stale records of the browser's own changes.
    void refreshAll();
    void refresh() { refreshAll(); }
    void onIndexReady (juce::int64 fingerprint, std::shared_ptr<BankIndex> newIndex, int generation) override;
    void markStale (const juce::File& preset);
    // The browser rewrote `file` in place (its description or tags): the bank's fingerprint as the
    // browser knows it takes the change, so the next walk does not report it as a change on disk.
    // `termsBefore` is fingerprintTermsAround (file) taken before the write.
    juce::int64 fingerprintTermsAround (const juce::File& file) const;
    void noteOwnRewrite (const juce::File& file, juce::int64 termsBefore);
    bool isStale (const juce::String& path) const;
    void addStaleFolder (const juce::File& folder);

    // Favorites, categories and hover information.
    void refreshFavourites();
    void noteUnreadableFavourites (const juce::String& whyUnreadable, bool beingWritten = false);
    void rebuildViewLater();
    juce::String folderLabel (int folderIndex) const;
    int folderDepth (int folderIndex) const;
    int indexOfFolder (const juce::File& folder) const;
    void updateHoverInfo();
    void updateHoverInfoAt (juce::Point<int> positionInBrowser);
    bool isFavouriteRow (int row) const;
    juce::String defaultInfoText() const;
    void showPresetInfo (int row);
    static juce::String presetInfoSuffix (const juce::StringArray& tags, const juce::String& note);
    void toggleStar (int row);

    // Menus (BrowserMenus.cpp). Each result acts on what was captured when the menu opened.
    void showMenuAt (const juce::MouseEvent& event, MenuItems items, std::function<void (int)> onResult);
    virtual void showFileMenu (int row, const juce::MouseEvent& event);
    virtual void showCatMenu (int row, const juce::MouseEvent& event);
    MenuItems buildFileMenuItems (int row) const;
    MenuItems buildCatMenuItems (int row) const;
    juce::Point<int> tagMenuAnchor (const juce::MouseEvent& event) const;

    // Opens the folder in the desktop's file manager; a file opens the folder holding it, and a
    // path that is gone opens its parent when that is still there. False when nothing could be
    // opened.
    static bool revealInFileManager (const juce::File& item);

    // The save panel and its openers.
    void resetSavePanel();
    void openSavePanel (SavePanelSetup setup);
    void closeSavePanel();
    void updateSavePanelHelp();
    void updateSavePanelHelpAt (juce::Point<int> positionInPanel);

    // Operations on the bank that the buttons, keys, menus and drops reach. The folder, tag and
    // drop work fills in those that still do nothing.
    virtual void doSave (bool saveAs);
    virtual void doRename();
    virtual void doDelete();
    virtual void deleteFolder (const juce::File& folder);
    virtual void doNewFolder();
    virtual void doEditMetadata();
    virtual void openRenameFolderPanel (const juce::File& folder);
    virtual void dropOnCategory (const juce::String& description, int row);
    virtual void showTagMenuForSelection();

    // Descriptions and tags (BrowserTags.cpp). The tags menu counts tags over the installed index;
    // variants that fold to the same search text (letter case, accents) count as one tag.
    struct TagCount
    {
        juce::String folded;
        int count = 0;
    };
    std::vector<TagCount> collectBankTags (juce::StringArray& displayNames) const;
    void buildTagsMenu (const juce::File& file, MenuItems& items, juce::StringArray& tagList) const;
    void showTagMenu (const juce::File& file, const juce::MouseEvent& event);
    void tagsMenuChosen (const juce::File& file, const juce::StringArray& tagList, int id);
    void toggleTag (const juce::File& file, const juce::String& tag);

    // What EDIT DESCRIPTION AND TAGS read when it opened: OK refuses to write over a file that
    // changed since then, since the panel shows the old note and tags.
    struct DescriptionSource
    {
        juce::File file;
        juce::String name;                  // file name without the extension
        juce::int64 modTime = 0;            // ms, whole seconds, of what was read
        PresetStore::FileIdentity identity; // of exactly the bytes read
    };
    void acceptDescription (const DescriptionSource& source);

    // After the browser rewrote the note or tags of `file` (which was `before` when read, and is
    // `written` now): when it is the loaded preset, the record takes the new file, unless the file
    // had already changed on disk since the load, which must still refuse the next SAVE.
    void followRewriteOfLoadedPreset (const juce::File& file, const PresetStore::FileIdentity& before,
                                      const PresetStore::FileIdentity& written);

    // Folder operations (BrowserFolders.cpp).
    void moveFolder (const juce::String& path, int destinationIndex);
    void createOrRenameFolder();
    void showCreatedOrRenamed (const juce::File& folder); // makes it current, its category row selected
    juce::String destinationText (int folderIndex) const;
    static juce::String folderDeleteQuestion (const juce::String& name, int presetCount, int otherCount);
    // The question before a folder goes to the Trash, with what it holds now (after `lead`, when the
    // folder changed since an earlier question). OK counts again: what it moves is what was asked
    // about, or the question comes again.
    void askToDeleteFolder (const juce::File& folder, const juce::String& lead);

    // Saving (BrowserSaving.cpp): OK of the save panel in SAVE and SAVE AS, the write itself, and
    // the startup Default.
    void acceptSave (bool saveAs);
    void writePreset (const juce::String& name, const juce::String& note, const juce::String& tagsText, bool plainTone,
                      bool saveAs);
    void saveStartupDefault();

    // Renaming, moving and deleting presets (BrowserPresetFiles.cpp). RENAME keeps what it read
    // when the panel opened and writes exactly that back under the new name.
    struct RenameSource
    {
        juce::File file;
        juce::String name;                  // file name without the extension
        juce::int64 modTime = 0;            // the file's modification time when RENAME opened (ms, whole seconds)
        PresetStore::FileIdentity identity; // of exactly the bytes read when RENAME opened
        ProcessorSnapshot snapshot;
    };
    void acceptRename (const RenameSource& source);
    void deletePreset (const juce::File& file);
    // The OK of the delete question: the file must still be the one asked about.
    void deletePreset (const juce::File& file, const PresetStore::FileIdentity& asked);
    void movePreset (const juce::String& path, int folderIndex);

    // Where no Trash can be had on the item's disk: asks, then deletes for good what is still the
    // item asked about (a preset of that identity, or the folder).
    void offerDeleteForGood (const juce::File& item, const PresetStore::FileIdentity& asked, int trashError,
                             std::function<void()> afterDeleted);

    // Why a preset the browser acts on cannot be reached: its moved-or-vanished sentence, or the
    // system's real reason (a path too long, a loop of links, no permission), ending with
    // `nothingWas` ("nothing was loaded"). For a file that is there but did not read as a preset,
    // the reader's sentence (`whyRefused`: too large, not well-formed, ...) when it gave one.
    static juce::String describeUnreachable (const juce::File& file, const juce::String& nothingWas,
                                             const juce::String& whyRefused = {});

    // Why a step on a file did nothing when another instance held that file in the middle of its own
    // write and did not let go in time: `what` is the file as the user knows it ("\"Warm\"", "the
    // startup default"), `nothingWas` what did not happen ("Nothing was renamed").
    static juce::String otherWriterStuck (const juce::String& what, const juce::String& nothingWas);

    // Removes the temporary files of writes a walk found stale (left by hosts killed mid-save).
    void removeStaleTemporaries (const std::vector<juce::String>& paths);

    // Keeps the processor's loaded-preset record on the file after the browser moved it (or the
    // folder holding it). The remembered modification time stays: a move does not change the file,
    // and taking the time again would hide an edit made outside since the load. True when the
    // record followed.
    bool followLoadedPreset (const juce::File& oldPlace, const juce::File& newPlace);
    // Forgets the loaded file (and the missing-preset pair) when it is `place` or lies inside it;
    // the name the preset bar shows stays. One lock section. True when the record named it.
    bool forgetLoadedPresetUnder (const juce::File& place);

    // A preset store validator's lower-case sentence as the browser shows it.
    static juce::String capitalised (const juce::String& message);
    // Whole seconds of a file's modification time, in milliseconds, as the record keeps it.
    static juce::int64 fileTimeMs (const juce::File& file);

    //==============================================================================
    // Component, ListBoxModel and Timer.
    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void parentSizeChanged() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

    void timerCallback() override;

    // Rows in the preset list are paths; the info strip's text sources.
    static constexpr int kMaxSearchRows = 500;
    static constexpr int kStatusMs = 4000;
    static constexpr int kTimerMs = 250;
    static constexpr int kPollEveryTicks = 6; // a bank walk at most every 1.5 s

private:
    friend class BrowserTestProbe;

    float scale() const noexcept { return static_cast<float> (getWidth()) / 720.0f; }
    juce::Rectangle<int> infoStripBounds() const;
    juce::String infoStripText() const;
    void syncOutsideCatcher();
    void startWalk();
    void selectCategoryRowOfView();
    bool inStarBox (int row, const juce::MouseEvent& e) const;
    bool isReleaseOfLongPress (const HoldToMenu& hold, const juce::MouseEvent& e) const;
    void categoryClicked (int row, const juce::MouseEvent& e);
    juce::File loadedPresetFile() const;
    void wireCallbacks();
    void setUpSavePanel();

    // A preset's place in the folder view's step ring (every preset of the bank in folder order),
    // found and moved through folder by folder with the cached listings, never by listing the
    // whole bank: folder = index into `folders`, index = position in that folder's list.
    struct RingPlace
    {
        int folder = -1;
        int index = -1;
        bool isValid() const noexcept { return folder >= 0 && index >= 0; }
        bool operator== (const RingPlace& o) const noexcept { return folder == o.folder && index == o.index; }
    };
    FolderListingCache::Listing presetsOfFolder (int folderIndex);
    RingPlace ringPlaceOf (const juce::File& file);
    RingPlace ringStep (RingPlace from, int direction);
    RingPlace firstRingPlace();
    juce::File ringFile (RingPlace place);
    RingPlace ringPlaceByName (const juce::String& cleanedName, const juce::File& loaded);

    //==============================================================================
    // Members in construction order; destruction runs backwards, so the poll thread (last) is
    // stopped and destroyed before anything it could reach.
    BrowserLAF browserLaf;
    PluginProcessor& processor;
    CatListBox cats { "cats" };
    BrowserListBox files { "files", this };
    CatModel catModel;
    HoldToMenu filesHold;

    // A left press on a preset row loads on its release: a press that becomes a drag (to move the
    // preset to a folder, or star it on Favorites) never loads it.
    class LoadOnRelease : public juce::MouseListener
    {
    public:
        explicit LoadOnRelease (KVBankBrowser& b) : browser (b) {}
        void arm (int row, const juce::File& file, juce::Time downTime);
        bool isArmed() const noexcept { return row >= 0; }
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        KVBankBrowser& browser;
        int row = -1;
        juce::File file;
        juce::Time downTime;
    };
    LoadOnRelease loadOnRelease { *this };
    HoldToMenu catsHold;
    juce::TextButton newFolderButton { "NEW FOLDER" };
    juce::TextButton saveButton { "SAVE" };
    juce::TextButton saveAsButton { "SAVE AS" };
    juce::TextButton renameButton { "RENAME" };
    juce::TextButton deleteButton { "DELETE" };
    juce::TextButton closeButton { "CLOSE" };
    juce::Array<juce::File> folders; // the bank root first, then every folder below it in path order
    juce::Array<juce::File> presets; // rows of the preset list
    int namesNotShown = 0;           // presets and subfolders of the folder shown whose names are not UTF-8
    int currentFolder = 0;
    int view = 0; // 0 folder, 1 Favorites, 2 Search
    PresetStore::FavouriteKeys favouriteKeys;
    juce::String favouritesUnreadableShown; // what was said of a settings file that cannot be read
    bool bankHasEntries = false;
    juce::String stepPrevious, stepNext, stepRingKind;
    FolderListingCache listings; // the folder tree and the folders' preset lists, kept between uses
    juce::String loadedName { "INIT" };
    juce::String selectedInfo;
    juce::String statusText;
    juce::uint32 statusExpiry = 0; // millisecond counter; 0 = no expiry pending
    juce::String hoverInfo;
    std::map<juce::String, std::pair<juce::int64, juce::String>> infoCache; // path -> (mtime ms, info)
    int pollTick = 0;
    std::shared_ptr<BankIndex> index;
    std::unordered_set<juce::String> stalePaths;
    std::vector<juce::String> stalePrefixes;
    int bankGeneration = 0;
    SearchEditor search;
    juce::TextButton tagsButton { "TAGS" };
    GlyphFitLAF glyphLaf;
    juce::TextButton starButton { juce::String::fromUTF8 ("\xe2\x98\x85") };
    juce::Label matchLabel;
    bool favouritesOnly = false;
    int matchCount = 0;
    SavePanel savePanel;
    OutsideCatcher outsideCatcher { *this };
    bool renameMode = false, descriptionMode = false, folderMode = false;
    juce::String renameFolderPath;
    juce::String newFolderParent;
    WarningInlinePanel warningPanel;
    bool catsActive = false;
    int dropTargetRow = -1;
    juce::int64 lastFingerprint = 0;
    FingerprintThread poller { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVBankBrowser)
};
