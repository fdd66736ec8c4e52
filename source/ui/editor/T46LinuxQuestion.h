#pragma once

#include <juce_events/juce_events.h>

#include "shared/ExternalProgram.h"

#include <functional>

// A yes/no warning question shown by kdialog or zenity as a child process, polled every 100 ms.
// onResult gets true only when the program ended with exit code 0 (the user's Yes); No, a closed
// window, a crash or a kill all answer false.
//
// Fill every member, then call start once. Destroying the object ends a program that is still
// open, and its onResult never runs. Message thread only.
class T46LinuxQuestion : public juce::Timer
{
public:
    T46LinuxQuestion() = default;
    ~T46LinuxQuestion() override;

    juce::String title;
    juce::String text;
    std::function<void (bool)> onResult; // true for yes

    // False when neither program is on PATH or it cannot be started; onResult never runs then.
    bool start();

    void timerCallback() override;

    const ExternalProgram& getProcess() const noexcept { return process; }

private:
    ExternalProgram process;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (T46LinuxQuestion)
};
