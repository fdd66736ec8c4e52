#include "TooltipsEnabled.h"

std::function<bool()> tooltipsEnabled;

bool helpTextsShown() { return !tooltipsEnabled || tooltipsEnabled(); }
