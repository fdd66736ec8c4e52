/*
 * Takes the place of the window's menu for tests: attach replaces the browser's showMenu callback
 * so that each request is stored and counted instead of shown. Tests read texts() and enabledIds()
 * to check what was offered and call choose() to answer as the user would, which runs the
 * browser's stored result callback.
 */
#pragma once

// The window's in-window menu as the browser sees it in tests: what the browser asked to open,
// where, and the choice to make.

#include "ui/browser/KVBankBrowser.h"

#include <functional>

struct MenuCapture
{
    juce::Component* anchor = nullptr;
    juce::Point<int> at;
    MenuItems items;
    std::function<void (int)> onResult;
    int opened = 0;

    // Headers stay in the list; only separators are left out.
    juce::StringArray texts() const
    {
        juce::StringArray out;
        for (const auto& item : items)
            if (!item.separator)
                out.add (item.text);
        return out;
    }

    const InlineMenu::Item* find (const juce::String& text) const
    {
        for (const auto& item : items)
            if (item.text == text)
                return &item;
        return nullptr;
    }

    void attach (KVBankBrowser& browser)
    {
        browser.showMenu =
            [this] (juce::Component* a, juce::Point<int> p, MenuItems page, std::function<void (int)> result)
        {
            anchor = a;
            at = p;
            items = std::move (page);
            onResult = std::move (result);
            ++opened;
        };
    }

    // Headers and separators are left out, so this is the list of ids a user could pick.
    std::vector<int> enabledIds() const
    {
        std::vector<int> ids;
        for (const auto& item : items)
            if (!item.separator && !item.header && item.enabled)
                ids.push_back (item.id);
        return ids;
    }

    void choose (int id)
    {
        // Copied first, because a choice can open another menu, which would overwrite onResult
        // while it is running.
        auto callback = onResult;
        callback (id);
    }
};
