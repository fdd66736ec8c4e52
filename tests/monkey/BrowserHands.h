#pragma once

// The window monkey's hands on the plug-in's bank browser: a user who opens the browser, picks a
// folder and a preset and uses SAVE, SAVE AS, RENAME, DELETE, NEW FOLDER, the stars and drag and
// drop, as one step. Everything goes through the X server (XTest) at places given in the window's
// design units, so the real browser takes it through all of its framework code. Whether the
// browser is shown, and whether a form or question covers it, is read off the screen: the
// browser's frame and the gap between its two lists have colours of their own, learnt at the
// start. A step does what it can; what it achieved is judged by the browser's answers and the disk
// (BankWatch), never assumed.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

class BrowserHands
{
public:
    // `answered` tells whether the browser has answered since the step began (a refusal comes
    // instead of a form).
    explicit BrowserHands (std::function<bool()> answered);
    ~BrowserHands();

    BrowserHands (const BrowserHands&) = delete;
    BrowserHands& operator= (const BrowserHands&) = delete;

    // Learns the colours with the browser closed and open, and closes it again. False when the
    // browser did not open from the preset bar.
    bool calibrate (juce::Component& editor);

    struct Step
    {
        juce::String op; // load, save, saveas, rename, delete, move, star, newfolder,
                         // folder-rename, folder-delete, folder-move
        int cat = 2;     // the folder row (2 is the bank root)
        int row = 0;     // the preset row
        int to = 2;      // the folder row dropped on
        juce::String name;
    };

    // Runs one step on the editor as it is now; a note when the browser could not be reached.
    juce::String run (juce::Component& editor, const Step& step);

private:
    juce::Point<int> onScreen (juce::Point<float> designUnits) const;
    void moveTo (juce::Point<int>);
    void button (bool down);
    void click (juce::Point<float>, int settleMs = 120);
    void drag (juce::Point<float> from, juce::Point<float> to);
    void key (const char* keysym, const juce::String& mods = "-", int settleMs = 60);
    void type (const juce::String& text);
    juce::Colour pixelAt (juce::Point<float>);
    bool browserShown();
    bool panelOpen();
    bool freshBrowser();
    bool panelOpened();

    std::function<bool()> answered;
    struct _XDisplay* display = nullptr;
    juce::Component* editor = nullptr;
    juce::Colour faceColour, frameColour, gapColour;
    bool calibrated = false;
};
