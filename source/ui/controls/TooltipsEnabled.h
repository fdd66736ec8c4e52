#pragma once

#include <functional>

// The help-text switch as every window of the process sees it: one hook for the process, which
// every editor points at the process-wide switch. Windows that show help texts ask
// helpTextsShown(); an empty hook counts as on, so a window used on its own still explains itself.
std::function<bool()>& tooltipsEnabled();

bool helpTextsShown();
