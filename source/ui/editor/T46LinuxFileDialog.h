#pragma once

#include <juce_events/juce_events.h>

#include "shared/ExternalProgram.h"

#include <functional>

// A file open or save dialog shown by the desktop's dialog program (kdialog or zenity) running as
// a child process, so the host's message thread never waits while the user decides. The program
// is polled every 100 ms; its first output line, when it is an absolute path and the program
// ended with 0, is the answer. Cancel, a closed window or any failure end silently.
//
// Fill every member, then call start once. Destroying the object ends a program that is still
// open, and its onResult never runs. Message thread only.
class T46LinuxFileDialog : public juce::Timer
{
public:
    T46LinuxFileDialog() = default;
    ~T46LinuxFileDialog() override;

    juce::File initialLocation;                       // the folder to open in, or the proposed file to save
    juce::String title;                               // window title
    juce::String filter;                              // one wildcard pattern, such as "*.t46midi"
    std::function<void (const juce::File&)> onResult; // the chosen file
    bool saveMode = false;

    // False when neither program is on PATH or it cannot be started; onResult never runs then.
    bool start();

    void timerCallback() override;

    const ExternalProgram& getProcess() const noexcept { return process; }

private:
    ExternalProgram process;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (T46LinuxFileDialog)
};
