#include "processor/ParameterTexts.h"

#include <gtest/gtest.h>

TEST (Placeholder, Builds) { SUCCEED(); }
