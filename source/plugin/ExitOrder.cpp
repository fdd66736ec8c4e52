// A process that ends with an instance of the plug-in still alive (a host or a scanner that quits
// without releasing it) runs the module's static destructors, the plug-in's and the framework's,
// while the threads the instance started may still run. The font preparation
// (EmbeddedFonts::prepareInBackground) runs the framework's font code, which uses the framework's
// statics (the string pool, the typeface list and whatever else it first touches), so it must have
// ended before the first of them goes.
//
// No single point in the statics' order serves: exit() runs the exit handlers in the reverse order
// of their registration, and a static inside a function is registered when it is first made, at any
// time, by any thread (the font preparation itself among them). A handler registered when the
// module loads (a constructor, with or without a priority) runs after everything registered later,
// so after the statics that matter; a destructor function (__attribute__ ((destructor)), or
// ModuleExit, which a quitting host never calls) runs after every exit handler. Instead, the module
// is linked with --wrap=__cxa_atexit, so every exit handler it registers (every static's
// destructor, the framework's included, and atexit() too) comes here, and each one is followed by a
// handler that waits for the font preparation. Handlers run newest first, so whichever static of
// the module goes first, a wait registered after it has already run: the thread is over before any
// static goes, whatever order the statics were made in and whichever thread calls exit(). Exit
// handlers of other libraries are not the module's to order; those registered before the module was
// loaded run after all of its own, and no library registers one later (the teardown host checks,
// in every quit, every exit handler registered once the module is loaded).
//
// The same holds when a host unloads the module (dlclose runs the module's handlers the same way).
// Only the first wait does anything; it also stops any later preparation from starting.

#include "ui/controls/EmbeddedFonts.h"

#include <atomic>

extern "C" int __real___cxa_atexit (void (*) (void*), void*, void*);
extern "C" int __wrap___cxa_atexit (void (*) (void*), void*, void*);

namespace
{
// Constant-initialised and without a destructor: valid from the first registration, while the
// module's constructors run, to the last handler.
std::atomic<bool> staticsGoing { false };

void finishFontPreparationBeforeStaticsGo (void*)
{
    if (!staticsGoing.exchange (true))
        EmbeddedFonts::finishForGood();
}
} // namespace

extern "C" int __wrap___cxa_atexit (void (*destructor) (void*), void* object, void* dso)
{
    const int registered = __real___cxa_atexit (destructor, object, dso);
    if (registered == 0 && !staticsGoing.load())
        __real___cxa_atexit (finishFontPreparationBeforeStaticsGo, nullptr, dso);
    return registered;
}
