/*
 * A single test that always succeeds, giving this suite one case to run.
 */
#include <gtest/gtest.h>
TEST (HostPlaceholder, Builds) { SUCCEED(); }
