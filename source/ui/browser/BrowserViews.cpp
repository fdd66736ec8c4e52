// Showing and hiding the browser, its three views, selection and focus, every key it acts on, its
// status line and the transparent catcher that closes it on a click outside.

#include "KVBankBrowser.h"

#include "presets/BankListing.h"
#include "presets/PresetStore.h"
#include "shared/NameText.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
// With T46_TRACE_STATUS=1 in its environment, the browser also writes every status message to the
// host's standard error, one line each ("t46-status: " first). Test hosts that drive the real window
// from outside read what it answered there; nothing else changes.
bool tracingStatus()
{
    // The lambda runs on the first call only, so the variable is read once; changing it later in
    // the host's life has no effect. Only the exact value "1" turns tracing on.
    static const bool on = []
    {
        const char* value = std::getenv ("T46_TRACE_STATUS");
        return value != nullptr && std::strcmp (value, "1") == 0;
    }();
    return on;
}

// Writes straight to the standard error descriptor. The loop handles partial writes by moving past
// the bytes already written. An error or a zero-byte write ends it quietly, and the rest of the
// line is dropped.
void traceStatus (const juce::String& text)
{
    // Each carriage return and line feed becomes a space, so one message always makes exactly one
    // line.
    auto line = "t46-status: " + text.replaceCharacters ("\r\n", "  ") + "\n";
    const char* bytes = line.toRawUTF8();
    auto left = std::strlen (bytes);
    while (left > 0)
    {
        const auto n = ::write (STDERR_FILENO, bytes, left);
        if (n <= 0)
            return;
        bytes += n;
        left -= static_cast<size_t> (n);
    }
}

// Deadlines live on the 32-bit millisecond counter, which wraps every 49.7 days: compare them by
// signed difference, never by the raw values.
juce::int32 since (juce::uint32 now, juce::uint32 then) { return static_cast<juce::int32> (now - then); }
} // namespace

// Upper-cases the first character only, so "tag list too long" becomes "Tag list too long". An
// empty message is returned unchanged, so substring is never asked for a missing first character.
juce::String KVBankBrowser::capitalised (const juce::String& message)
{
    return message.isEmpty() ? message : message.substring (0, 1).toUpperCase() + message.substring (1);
}

//==============================================================================
void KVBankBrowser::setShown (bool show)
{
    // The order matters when opening. Listings are cleared before refreshAll so the bank is read
    // again. The loaded preset is selected before its info is shown. The timer and the walk start
    // last, once the views hold the new content.
    if (show)
    {
        setVisible (true);
        listings.clear(); // opening reads the bank afresh, whatever a folder's time says
        refreshAll();
        toFront (true);
        selectLoadedPreset();
        // The focus is taken only while the list is really on screen.
        if (files.isShowing())
            files.grabKeyboardFocus();
        catsActive = false;
        showPresetInfo (files.getSelectedRow());
        startTimer (kTimerMs);
        startWalk();
        return;
    }

    // Closing also ends any search, and both panels are hidden, so the browser always reopens on a
    // plain folder view. Focus is given away only if the browser or one of its children holds it.
    setVisible (false);
    stopTimer();
    clearSearch();
    savePanel.setVisible (false);
    warningPanel.setVisible (false);
    if (hasKeyboardFocus (true))
        giveAwayKeyboardFocus();
}

bool KVBankBrowser::isPanelOpen() const { return warningPanel.isVisible() || savePanel.isVisible(); }

void KVBankBrowser::closePanels() { closeSavePanel(); }

void KVBankBrowser::showStatus (const juce::String& message)
{
    // Messages quote names from disk, which may hold characters that cannot be drawn.
    const auto text = NameText::forDisplay (message);
    if (tracingStatus())
        traceStatus (text);

    // While the form is open its refusals must be readable: the info strip lies under the form.
    if (isVisible() && savePanel.isVisible())
        savePanel.showRefusal (text);

    // While the browser is shown, the message stays in its status line until the expiry. While it
    // is hidden, the message goes to onStatus, or is dropped if that is unset.
    if (isVisible())
    {
        statusText = text;
        // The sum wraps on the 32-bit counter. If it lands exactly on 0, it is moved to 1 so the
        // message still counts as pending.
        statusExpiry = millisecondCounter() + static_cast<juce::uint32> (kStatusMs);
        if (statusExpiry == 0) // 0 means "nothing pending"
            statusExpiry = 1;
        repaint();
        return;
    }
    if (onStatus)
        onStatus (text);
}

// Returns true when PresetStore finds nothing to report. Otherwise it shows the message with a
// capital first letter and returns false, so the caller can stop.
bool KVBankBrowser::checkNoteLength (const juce::String& note)
{
    const auto message = PresetStore::noteOverflowMessage (note);
    if (message.isEmpty())
        return true;
    showStatus (capitalised (message));
    return false;
}

// Works like checkNoteLength, but uses the tag list's validation message.
bool KVBankBrowser::checkTagList (const juce::String& tags)
{
    const auto message = PresetStore::validateTagList (tags);
    if (message.isEmpty())
        return true;
    showStatus (capitalised (message));
    return false;
}

//==============================================================================
void KVBankBrowser::showFolder (int folderIndex)
{
    // An index outside the folder list is ignored, and the current view stays as it is.
    if (!juce::isPositiveAndBelow (folderIndex, folders.size()))
        return;

    currentFolder = folderIndex;
    // View numbers, as selectCategoryRowOfView maps them: 0 is a folder, 1 is the favourites view
    // (category row 0) and 2 is search (row 1). Folder i sits on category row i + 2.
    view = 0;
    presets = *listings.presetsIn (folders.getReference (folderIndex), bankGeneration, &namesNotShown);
    files.updateContent();
    // No row stays selected after a folder switch, and the info strip is emptied to match.
    files.deselectAllRows();
    files.repaint();
    selectedInfo.clear();
    repaint();
}

void KVBankBrowser::clearSearch()
{
    // The text is set without notification, so clearing the field does not trigger a search. If
    // the search view was active, the browser returns to the current folder and reselects its
    // category row.
    search.setText ({}, juce::dontSendNotification);
    matchCount = 0;
    matchLabel.setText ({}, juce::dontSendNotification);
    if (view == 2)
    {
        showFolder (currentFolder);
        cats.selectRow (currentFolder + 2);
    }
    cats.repaint();
    repaint();
}

void KVBankBrowser::runSearch()
{
    const auto words = PresetStore::splitSearchWords (search.getText());
    // A query made only of separators counts as no query, and it resets the view just as Escape
    // would.
    if (words.isEmpty())
    {
        clearSearch();
        return;
    }

    view = 2;
    presets.clearQuick();
    matchCount = 0;

    // With no index, the search view still opens but shows "0 / 0".
    if (index != nullptr)
    {
        for (const auto& entry : index->entries)
        {
            if (isStale (entry.path))
                continue;
            // In favourites-only mode, an entry with no favourite key, or whose key is not
            // starred, is left out.
            if (favouritesOnly)
            {
                const auto key = PresetStore::favouriteKeyFor (juce::File (entry.path));
                if (key.isEmpty() || !favouriteKeys.starsPlace (key))
                    continue;
            }

            // Every word must match. For "warm pad", an entry that matches only "pad" is skipped.
            bool all = true;
            for (const auto& word : words)
                if (!PresetStore::matchesQueryWord (word, entry.haystack, entry.foldedTags))
                {
                    all = false;
                    break;
                }
            if (!all)
                continue;

            // matchCount counts every match, while rows stop at kMaxSearchRows. If the cap were
            // 200 and 350 entries matched, the label would read "200 / 350".
            ++matchCount;
            if (presets.size() < kMaxSearchRows)
                presets.add (juce::File (entry.path));
        }
    }

    matchLabel.setText (juce::String (presets.size()) + " / " + juce::String (matchCount), juce::dontSendNotification);
    files.updateContent();
    files.deselectAllRows();
    files.repaint();
    selectedInfo.clear();
    cats.repaint();
    repaint();
}

void KVBankBrowser::selectCategoryRowOfView() { cats.selectRow (view == 1 ? 0 : view == 2 ? 1 : currentFolder + 2); }

// The view's row is selected only when nothing is selected, so an existing choice in the category
// list is kept.
void KVBankBrowser::focusCategoryList()
{
    if (cats.getSelectedRow() < 0)
        selectCategoryRowOfView();
    if (cats.isShowing())
        cats.grabKeyboardFocus();
    catsActive = true;
}

void KVBankBrowser::focusPresetList (bool selectFirst)
{
    // Row 0 is picked only when asked, when nothing is selected and when the list has rows.
    // Otherwise showPresetInfo may receive -1.
    if (selectFirst && files.getSelectedRow() < 0 && !presets.isEmpty())
        files.selectRow (0);
    if (files.isShowing())
        files.grabKeyboardFocus();
    catsActive = false;
    showPresetInfo (files.getSelectedRow());
}

// Returns false, leaving the selection alone, when the file is not among the rows shown now, for
// example when it lies past the search cap.
bool KVBankBrowser::selectPresetRow (const juce::File& file)
{
    const int row = presets.indexOf (file);
    if (row < 0)
        return false;
    files.selectRow (row);
    catsActive = false;
    return true;
}

bool KVBankBrowser::selectFolderOf (const juce::File& file)
{
    // Only a file whose parent is one of the listed folders qualifies. The folder is reloaded only
    // when it differs, so the current rows and selection survive.
    const int i = folders.indexOf (file.getParentDirectory());
    if (i < 0)
        return false;
    if (i != currentFolder)
        showFolder (i);
    cats.selectRow (i + 2);
    return true;
}

//==============================================================================
bool KVBankBrowser::isBrowserKey (const juce::KeyPress& key)
{
    using K = juce::KeyPress;
    // These keys are claimed even while a panel is open, where handleKey returns this result
    // without acting on them.
    for (int code : { K::homeKey, K::endKey, K::pageUpKey, K::pageDownKey, K::leftKey, K::rightKey, K::upKey,
                      K::downKey, K::returnKey, K::deleteKey, K::backspaceKey })
        if (key.getKeyCode() == code)
            return true;

    // Mouse buttons are stripped and the flags must match exactly, so Ctrl+Alt+S is not a browser
    // key.
    const auto mods = key.getModifiers().withoutMouseButtons().getRawFlags();
    const bool isS = key.getKeyCode() == 's' || key.getKeyCode() == 'S';
    return isS && (mods == juce::ModifierKeys::ctrlModifier ||
                   mods == (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier));
}

// Keys are checked in a fixed order: the warning panel, the save form, the search field, keys that
// apply everywhere, then the key's source list. A null source, from keyPressed, skips every
// source-specific branch.
bool KVBankBrowser::handleKey (const juce::KeyPress& key, juce::Component* source)
{
    using K = juce::KeyPress;
    const int code = key.getKeyCode();

    if (!isVisible())
        return false;

    if (warningPanel.isVisible())
    {
        if (code == K::escapeKey)
        {
            // The callback is copied before it runs, so it still runs to the end if it replaces
            // onCancel. Without a callback, Escape simply hides the panel.
            if (auto action = warningPanel.onCancel)
                action();
            else
                warningPanel.setVisible (false);
            return true;
        }
        if (code == K::returnKey)
        {
            // Return is consumed even when onOk is unset.
            if (auto action = warningPanel.onOk)
                action();
            return true;
        }
        return isBrowserKey (key);
    }

    if (savePanel.isVisible())
    {
        if (code == K::escapeKey)
        {
            closeSavePanel();
            return true;
        }
        if (code == K::returnKey)
        {
            // Return does the same as clicking the form's OK button.
            if (auto action = savePanel.okButton.onClick)
                action();
            return true;
        }
        return isBrowserKey (key);
    }

    if (source == &search)
    {
        if (code == K::escapeKey)
        {
            // Escape clears a non-empty query first, and a second Escape closes the browser. Other
            // keys return false so the text field can take them as typing.
            if (search.getText().isNotEmpty())
                clearSearch();
            else
                setShown (false);
            return true;
        }
        if (code == K::returnKey || code == K::downKey)
        {
            focusPresetList (true);
            return true;
        }
        return false;
    }

    if (code == K::escapeKey)
    {
        setShown (false);
        return true;
    }

    const auto mods = key.getModifiers().withoutMouseButtons().getRawFlags();
    if (code == 's' || code == 'S')
    {
        if (mods == juce::ModifierKeys::ctrlModifier)
        {
            doSave (false);
            return true;
        }
        if (mods == (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier))
        {
            doSave (true);
            return true;
        }
    }

    // catsActive decides what is deleted. From the category list, it targets categories. From the
    // preset list, it targets categories only when the list is empty. A null source keeps the
    // earlier setting.
    if (code == K::deleteKey || code == K::backspaceKey)
    {
        if (source == &cats)
            catsActive = true;
        else if (source == &files)
            catsActive = presets.isEmpty();
        doDelete();
        return true;
    }

    if (source == &cats)
    {
        if (code == K::rightKey || code == K::returnKey)
        {
            focusPresetList (true);
            // The first row is selected before loading, so Right on a folder at once loads its
            // first preset. This call passes false, where Return in the preset list passes true.
            loadPresetAt (files.getSelectedRow(), false);
            return true;
        }
        return false;
    }

    if (source == &files)
    {
        if (code == K::upKey)
        {
            // In search view, Up from the top row or from an empty list goes back to the query
            // field. Otherwise the list moves its own selection.
            if (view == 2 && (files.getSelectedRow() <= 0 || presets.isEmpty()))
            {
                if (search.isShowing())
                    search.grabKeyboardFocus();
                return true;
            }
            return false;
        }
        if (code == K::returnKey)
        {
            loadPresetAt (files.getSelectedRow(), true);
            return true;
        }
        if (code == K::leftKey)
        {
            focusCategoryList();
            files.deselectAllRows();
            return true;
        }
    }
    return false;
}

bool KVBankBrowser::keyPressed (const juce::KeyPress& key) { return handleKey (key, nullptr); }

//==============================================================================
void KVBankBrowser::visibilityChanged() { syncOutsideCatcher(); }

void KVBankBrowser::parentHierarchyChanged() { syncOutsideCatcher(); }

void KVBankBrowser::parentSizeChanged() { syncOutsideCatcher(); }

// The catcher is a sibling that covers the whole parent and sits in front of the browser. It
// swallows clicks outside the browser while the browser is shown. After an outside click hides the
// browser, it stays until hideNotBefore passes, so the rest of a double-click cannot reach what
// lies underneath.
void KVBankBrowser::syncOutsideCatcher()
{
    auto& catcher = outsideCatcher;
    auto* parent = getParentComponent();

    if (parent == nullptr)
    {
        catcher.stopTimer();
        catcher.hideNotBefore = 0;
        catcher.setVisible (false);
        return;
    }

    if (isVisible())
    {
        catcher.stopTimer();
        catcher.hideNotBefore = 0;
        // The catcher is added only when its parent differs from the browser's parent, so the call
        // can repeat without side effects.
        if (catcher.getParentComponent() != parent)
            parent->addChildComponent (catcher);
        catcher.setBounds (parent->getLocalBounds());
        catcher.setVisible (true);
        catcher.toFront (false);
        return;
    }

    const auto now = millisecondCounter();
    // While the deadline is still ahead, a timer fires just after it. With the deadline at 1000
    // and now at 800, since is -200 and the timer is set to 201 ms.
    if (catcher.hideNotBefore != 0 && since (now, catcher.hideNotBefore) < 1)
    {
        catcher.startTimer (static_cast<int> (-since (now, catcher.hideNotBefore)) + 1);
        return;
    }
    catcher.stopTimer();
    catcher.hideNotBefore = 0;
    catcher.setVisible (false);
}

//==============================================================================
KVBankBrowser::OutsideCatcher::OutsideCatcher (KVBankBrowser& owner) : browser (&owner)
{
    // The catcher takes clicks on itself but never takes keyboard focus, so keys stay where they
    // were.
    setInterceptsMouseClicks (true, false);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

// Stopping the timer here means no callback can reach a catcher being destroyed.
KVBankBrowser::OutsideCatcher::~OutsideCatcher() { stopTimer(); }

bool KVBankBrowser::OutsideCatcher::hitTest (int x, int y)
{
    // A menu open over the editor gets every click, its backdrop included.
    if (auto* parent = getParentComponent())
        for (auto* child : parent->getChildren())
            if (child->isVisible() && dynamic_cast<InlineMenu*> (child) != nullptr)
                return false;

    // The point is moved into the parent's coordinates, which the sibling browser's bounds also
    // use. Points inside the browser pass through to it.
    if (browser->isVisible())
        return !browser->getBounds().contains (x + getX(), y + getY());

    // While the browser is hidden, clicks are caught only until the deadline.
    return hideNotBefore != 0 && since (browser->millisecondCounter(), hideNotBefore) < 1;
}

void KVBankBrowser::OutsideCatcher::mouseDown (const juce::MouseEvent&)
{
    // A click outside never throws away a form or a question the user is answering.
    if (!browser->isVisible() || browser->isPanelOpen())
        return;

    // The deadline is now plus the double-click timeout. A wrap onto 0 is moved to 1, because 0
    // means no deadline.
    hideNotBefore =
        browser->millisecondCounter() + static_cast<juce::uint32> (juce::MouseEvent::getDoubleClickTimeout());
    if (hideNotBefore == 0)
        hideNotBefore = 1;
    // Hiding calls syncOutsideCatcher through visibilityChanged. With the deadline set, that keeps
    // the catcher up and starts its timer.
    browser->setShown (false);
}

void KVBankBrowser::OutsideCatcher::visibilityChanged()
{
    // If the catcher becomes visible while the browser is hidden and no deadline is pending, a
    // resync hides it again.
    if (isVisible() && !browser->isVisible() &&
        (hideNotBefore == 0 || since (browser->millisecondCounter(), hideNotBefore) >= 1))
        browser->syncOutsideCatcher();
}

void KVBankBrowser::OutsideCatcher::timerCallback()
{
    stopTimer();
    // Once the deadline is cleared, the resync hides the catcher unless the browser has been shown
    // again.
    hideNotBefore = 0;
    browser->syncOutsideCatcher();
}
