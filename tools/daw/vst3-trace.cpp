// A call tracer for Ardour 7's VST3 host, loaded with LD_PRELOAD into ardour7-lua. It writes one
// line per call that carries a parameter value between Ardour and the plug-in, in the order the
// calls happen, to the file named by T46_DAW_TRACE_FILE:
//
//   <microseconds> <thread> set_parameter index=I value=V offset=O to_list=B   a write reaching Ardour's VST3 host
//   <microseconds> <thread> queue id=ID value=V                                  Ardour queues a value for the
//   processor <microseconds> <thread> process samples=N playing=B in=ID:V,... out=ID:V,...  a process call, its input
//   and output changes <microseconds> <thread> setParamNormalized id=ID value=V                     Ardour hands a
//   value to the edit controller <microseconds> <thread> performEdit id=ID value=V                            the
//   plug-in announces a value <microseconds> <thread> beginEdit|endEdit id=ID, restartComponent flags=F,
//   update_shadow_data <microseconds> <thread> param id=ID title=TITLE                              the plug-in's
//   parameters, once
//
// Ardour's own functions (set_parameter, set_parameter_internal, update_shadow_data) are replaced
// by name and call the originals; the plug-in's interfaces are reached through its factory (found by
// intercepting dlsym("GetPluginFactory")), and single entries of their tables of virtual functions
// are pointed at the functions here, which call the originals. A manual diagnostic tool: it writes
// from the audio thread and so costs the audio a system call per process call with changes.
//
// Built by tools/daw/daw-check.sh with the VST3 SDK headers that JUCE ships:
//   g++ -std=c++17 -O1 -shared -fPIC -I <VST3_SDK> vst3-trace.cpp -o vst3-trace.so -ldl

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

using namespace Steinberg;

namespace
{
int traceFile = -1;

__attribute__ ((constructor)) void openTrace()
{
    if (const char* path = std::getenv ("T46_DAW_TRACE_FILE"))
        traceFile = ::open (path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// One line, written with one write(2) to a file opened for appending, so that lines from several
// threads (and the Lua script's own) never interleave within a line.
void trace (const char* format, ...)
{
    if (traceFile < 0)
        return;
    char line[4096];
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    int n = std::snprintf (line, sizeof line, "%lld %ld ",
                           static_cast<long long> (now.tv_sec) * 1000000LL + now.tv_nsec / 1000,
                           static_cast<long> (syscall (SYS_gettid)));
    va_list args;
    va_start (args, format);
    n += std::vsnprintf (line + n, sizeof line - static_cast<size_t> (n) - 1, format, args);
    va_end (args);
    if (n > static_cast<int> (sizeof line) - 2)
        n = static_cast<int> (sizeof line) - 2;
    line[n++] = '\n';
    [[maybe_unused]] auto written = ::write (traceFile, line, static_cast<size_t> (n));
}

// The slot of a virtual function in its table (Itanium C++ ABI: a pointer to a virtual member
// function holds 1 + the slot's byte offset).
template <typename MemberFunction>
size_t slotOf (MemberFunction function)
{
    static_assert (sizeof (function) == 2 * sizeof (uintptr_t));
    uintptr_t raw[2];
    std::memcpy (raw, &function, sizeof raw);
    return (raw[0] - 1) / sizeof (void*);
}

// Points one entry of an object's table of virtual functions at a hook; returns the original
// (the same for every object of that class, so a second object of it is left as it is).
void* hookSlot (void* object, size_t slot, void* hook)
{
    auto** table = *static_cast<void***> (object);
    if (table[slot] == hook)
        return nullptr;
    void* original = table[slot];
    // The tables lie in memory made read-only after relocation; the page stays writable after.
    const auto page = static_cast<uintptr_t> (sysconf (_SC_PAGESIZE));
    const auto first = reinterpret_cast<uintptr_t> (&table[slot]) & ~(page - 1);
    const auto last = (reinterpret_cast<uintptr_t> (&table[slot + 1]) - 1) & ~(page - 1);
    mprotect (reinterpret_cast<void*> (first), last - first + page, PROT_READ | PROT_WRITE);
    table[slot] = hook;
    return original;
}

// "ID:VALUE@OFFSET,..." for every point of every queue.
void describe (Vst::IParameterChanges* changes, char* out, size_t size)
{
    out[0] = '\0';
    if (changes == nullptr)
    {
        std::snprintf (out, size, "none");
        return;
    }
    size_t used = 0;
    for (int32 q = 0; q < changes->getParameterCount(); ++q)
    {
        auto* queue = changes->getParameterData (q);
        if (queue == nullptr)
            continue;
        for (int32 p = 0; p < queue->getPointCount(); ++p)
        {
            int32 offset = 0;
            Vst::ParamValue value = 0;
            if (queue->getPoint (p, offset, value) != kResultTrue)
                continue;
            const int n = std::snprintf (out + used, size - used, "%s%u:%g@%d", used > 0 ? "," : "",
                                         queue->getParameterId(), value, offset);
            if (n < 0 || used + static_cast<size_t> (n) >= size)
                return;
            used += static_cast<size_t> (n);
        }
    }
}

//==============================================================================
// The plug-in's side.
using ProcessFunction = tresult (*) (Vst::IAudioProcessor*, Vst::ProcessData&);
using SetParamFunction = tresult (*) (Vst::IEditController*, Vst::ParamID, Vst::ParamValue);
using SetHandlerFunction = tresult (*) (Vst::IEditController*, Vst::IComponentHandler*);
using EditFunction = tresult (*) (Vst::IComponentHandler*, Vst::ParamID);
using PerformEditFunction = tresult (*) (Vst::IComponentHandler*, Vst::ParamID, Vst::ParamValue);
using RestartFunction = tresult (*) (Vst::IComponentHandler*, int32);
using CreateInstanceFunction = tresult (*) (IPluginFactory*, FIDString, FIDString, void**);
using GetFactoryFunction = IPluginFactory* (*)();

ProcessFunction originalProcess = nullptr;
SetParamFunction originalSetParamNormalized = nullptr;
SetHandlerFunction originalSetComponentHandler = nullptr;
EditFunction originalBeginEdit = nullptr, originalEndEdit = nullptr;
PerformEditFunction originalPerformEdit = nullptr;
RestartFunction originalRestartComponent = nullptr;
CreateInstanceFunction originalCreateInstance = nullptr;
GetFactoryFunction originalGetPluginFactory = nullptr;

tresult hookedProcess (Vst::IAudioProcessor* self, Vst::ProcessData& data)
{
    char in[2048], out[2048];
    describe (data.inputParameterChanges, in, sizeof in);
    const auto result = originalProcess (self, data);
    describe (data.outputParameterChanges, out, sizeof out);
    const bool playing =
        data.processContext != nullptr && (data.processContext->state & Vst::ProcessContext::kPlaying) != 0;
    trace ("process samples=%d playing=%d mode=%d in=%s out=%s", data.numSamples, playing ? 1 : 0, data.processMode,
           in[0] != '\0' ? in : "-", out[0] != '\0' ? out : "-");
    return result;
}

tresult hookedSetParamNormalized (Vst::IEditController* self, Vst::ParamID id, Vst::ParamValue value)
{
    trace ("setParamNormalized id=%u value=%g", id, value);
    return originalSetParamNormalized (self, id, value);
}

tresult hookedBeginEdit (Vst::IComponentHandler* self, Vst::ParamID id)
{
    trace ("beginEdit id=%u", id);
    return originalBeginEdit (self, id);
}

tresult hookedEndEdit (Vst::IComponentHandler* self, Vst::ParamID id)
{
    trace ("endEdit id=%u", id);
    return originalEndEdit (self, id);
}

tresult hookedPerformEdit (Vst::IComponentHandler* self, Vst::ParamID id, Vst::ParamValue value)
{
    trace ("performEdit id=%u value=%g", id, value);
    return originalPerformEdit (self, id, value);
}

tresult hookedRestartComponent (Vst::IComponentHandler* self, int32 flags)
{
    trace ("restartComponent flags=%d", flags);
    return originalRestartComponent (self, flags);
}

void listParameters (Vst::IEditController* controller)
{
    for (int32 i = 0; i < controller->getParameterCount() && i < 64; ++i)
    {
        Vst::ParameterInfo info {};
        if (controller->getParameterInfo (i, info) != kResultOk)
            continue;
        char title[130] {};
        for (size_t c = 0; c < 128 && info.title[c] != 0; ++c)
            title[c] = info.title[c] < 128 ? static_cast<char> (info.title[c]) : '?';
        trace ("param index=%d id=%u title=%s", i, info.id, title);
    }
}

tresult hookedSetComponentHandler (Vst::IEditController* self, Vst::IComponentHandler* handler)
{
    trace ("setComponentHandler");
    if (handler != nullptr)
    {
        using H = Vst::IComponentHandler;
        if (auto* o = hookSlot (handler, slotOf (&H::beginEdit), reinterpret_cast<void*> (&hookedBeginEdit)))
            originalBeginEdit = reinterpret_cast<EditFunction> (o);
        if (auto* o = hookSlot (handler, slotOf (&H::performEdit), reinterpret_cast<void*> (&hookedPerformEdit)))
            originalPerformEdit = reinterpret_cast<PerformEditFunction> (o);
        if (auto* o = hookSlot (handler, slotOf (&H::endEdit), reinterpret_cast<void*> (&hookedEndEdit)))
            originalEndEdit = reinterpret_cast<EditFunction> (o);
        if (auto* o =
                hookSlot (handler, slotOf (&H::restartComponent), reinterpret_cast<void*> (&hookedRestartComponent)))
            originalRestartComponent = reinterpret_cast<RestartFunction> (o);
    }
    const auto result = originalSetComponentHandler (self, handler);
    listParameters (self);
    return result;
}

void hookObject (FUnknown* object)
{
    Vst::IAudioProcessor* processor = nullptr;
    if (object->queryInterface (Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor)) == kResultOk &&
        processor != nullptr)
    {
        if (auto* o =
                hookSlot (processor, slotOf (&Vst::IAudioProcessor::process), reinterpret_cast<void*> (&hookedProcess)))
            originalProcess = reinterpret_cast<ProcessFunction> (o);
        processor->release();
    }
    Vst::IEditController* controller = nullptr;
    if (object->queryInterface (Vst::IEditController_iid, reinterpret_cast<void**> (&controller)) == kResultOk &&
        controller != nullptr)
    {
        using C = Vst::IEditController;
        if (auto* o = hookSlot (controller, slotOf (&C::setParamNormalized),
                                reinterpret_cast<void*> (&hookedSetParamNormalized)))
            originalSetParamNormalized = reinterpret_cast<SetParamFunction> (o);
        if (auto* o = hookSlot (controller, slotOf (&C::setComponentHandler),
                                reinterpret_cast<void*> (&hookedSetComponentHandler)))
            originalSetComponentHandler = reinterpret_cast<SetHandlerFunction> (o);
        controller->release();
    }
}

tresult hookedCreateInstance (IPluginFactory* self, FIDString cid, FIDString iid, void** obj)
{
    const auto result = originalCreateInstance (self, cid, iid, obj);
    if (result == kResultOk && obj != nullptr && *obj != nullptr)
        hookObject (static_cast<FUnknown*> (*obj));
    return result;
}

IPluginFactory* hookedGetPluginFactory()
{
    auto* factory = originalGetPluginFactory();
    if (factory != nullptr)
        if (auto* o = hookSlot (factory, slotOf (&IPluginFactory::createInstance),
                                reinterpret_cast<void*> (&hookedCreateInstance)))
            originalCreateInstance = reinterpret_cast<CreateInstanceFunction> (o);
    return factory;
}

template <typename Function>
Function next (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}
} // namespace

//==============================================================================
// Ardour's side, replaced by name (its VST3 host calls these through the dynamic linker).
namespace Steinberg
{
class VST3PI
{
public:
    bool set_parameter (uint32 p, float value, int32 sampleOffset, bool toList);
    void set_parameter_internal (uint32 id, float& value, int32 sampleOffset, bool normalized);
    void update_shadow_data();
};

bool VST3PI::set_parameter (uint32 p, float value, int32 sampleOffset, bool toList)
{
    using Original = bool (*) (VST3PI*, uint32, float, int32, bool);
    static const auto original = next<Original> ("_ZN9Steinberg6VST3PI13set_parameterEjfib");
    trace ("set_parameter index=%u value=%g offset=%d to_list=%d", p, static_cast<double> (value), sampleOffset,
           toList ? 1 : 0);
    return original (this, p, value, sampleOffset, toList);
}

void VST3PI::set_parameter_internal (uint32 id, float& value, int32 sampleOffset, bool normalized)
{
    using Original = void (*) (VST3PI*, uint32, float&, int32, bool);
    static const auto original = next<Original> ("_ZN9Steinberg6VST3PI22set_parameter_internalEjRfib");
    trace ("queue id=%u value=%g offset=%d", id, static_cast<double> (value), sampleOffset);
    original (this, id, value, sampleOffset, normalized);
}

void VST3PI::update_shadow_data()
{
    using Original = void (*) (VST3PI*);
    static const auto original = next<Original> ("_ZN9Steinberg6VST3PI18update_shadow_dataEv");
    trace ("update_shadow_data");
    original (this);
}
} // namespace Steinberg

// The plug-in's factory, whichever way Ardour looks it up.
extern "C" void* dlsym (void* handle, const char* name)
{
    using Dlsym = void* (*)(void*, const char*);
    static const auto real = []
    {
        auto found = reinterpret_cast<Dlsym> (dlvsym (RTLD_NEXT, "dlsym", "GLIBC_2.34"));
        return found != nullptr ? found : reinterpret_cast<Dlsym> (dlvsym (RTLD_NEXT, "dlsym", "GLIBC_2.2.5"));
    }();
    void* symbol = real (handle, name);
    if (symbol != nullptr && std::strcmp (name, "GetPluginFactory") == 0)
    {
        originalGetPluginFactory = reinterpret_cast<GetFactoryFunction> (symbol);
        trace ("GetPluginFactory");
        return reinterpret_cast<void*> (&hookedGetPluginFactory);
    }
    return symbol;
}
