#include "PluginEditor.h"

#include "processor/PluginProcessor.h"
#include "processor/ProcessorView.h"

PluginEditor::PluginEditor (PluginProcessor& p) : juce::AudioProcessorEditor (p), processor (&p)
{
    // A message left by the processor's start-up (for example an unwritable startup Default) is
    // shown once, by the first window.
    statusText = ProcessorView (p).takeStartupMessage();
    setSize (900, 520);
}

PluginEditor::~PluginEditor() = default;

void PluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1b1a18));
    g.setColour (juce::Colour (0xffe8dcc0));
    g.setFont (22.0f);
    g.drawText (Product::name, getLocalBounds().reduced (20), juce::Justification::centredTop);
    if (statusText.isNotEmpty())
    {
        g.setFont (14.0f);
        g.drawText (statusText, getLocalBounds().reduced (20), juce::Justification::centredBottom);
    }
}

void PluginEditor::resized() {}
