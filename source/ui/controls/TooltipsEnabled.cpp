#include "TooltipsEnabled.h"

std::function<bool()>& tooltipsEnabled()
{
    // One hook for the process, destroyed at exit with the other statics.
    static std::function<bool()> hook;
    return hook;
}

bool helpTextsShown()
{
    const auto& hook = tooltipsEnabled();
    return !hook || hook();
}
