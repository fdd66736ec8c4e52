#pragma once

#include <functional>

// The help-text switch as every window of the process sees it. The editor points the hook at the
// process-wide switch; windows that show help texts ask helpTextsShown(). An empty hook counts
// as on, so a window used on its own still explains itself.
extern std::function<bool()> tooltipsEnabled;

bool helpTextsShown();
