/*
 * Asks the RealtimeKit service over the system D-Bus to give a thread of this process realtime
 * priority. libdbus-1 is opened with dlopen and its entry points are fetched with dlsym into a
 * DBusApi table. The default library's table is built once per process on first use, and the test
 * variant builds a fresh table on each call. Each request opens a private bus connection and reads
 * the service's MaxRealtimePriority. It lowers the wanted priority to that limit, calls
 * MakeThreadRealtimeWithPID with the process id, thread id and priority, then closes and releases
 * the connection. Any missing symbol or library makes every request return false without touching
 * the bus.
 */
#include "RealtimeKit.h"

#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace
{
// The few libdbus-1 entry points the request needs, declared here so the plug-in neither needs
// the library's headers at build time nor the library itself at load time.
struct DBusConnection;
struct DBusMessage;

// DBusError and DBusMessageIter are plain structs that the caller allocates; libdbus-1 keeps their
// layout stable (two pointers and bit fields, and a fixed 72-byte iterator on x86-64). Generous,
// pointer-aligned storage holds either.
struct alignas (void*) OpaqueRecord
{
    // Zeroed so an iterator or error record starts in a defined state. errorInit still runs before
    // an error record is used.
    unsigned char bytes[128] {};
};

using dbus_bool_t = std::uint32_t;
// DBusBusType value for the system bus in libdbus.
constexpr int kBusSystem = 1;
// Ends the variadic argument list of dbus_message_append_args.
constexpr int kTypeInvalid = 0;
// D-Bus signature type codes, the characters libdbus uses for argument types.
constexpr int kTypeString = 's';
constexpr int kTypeUint64 = 't';
constexpr int kTypeUint32 = 'u';
constexpr int kTypeInt32 = 'i';
constexpr int kTypeInt64 = 'x';
constexpr int kTypeVariant = 'v';

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kObject = "/org/freedesktop/RealtimeKit1";

// Function pointers matching the libdbus entry points. Private connections, errors and iterators
// are only ever handled through these.
struct DBusApi
{
    void (*errorInit) (OpaqueRecord*) = nullptr;
    void (*errorFree) (OpaqueRecord*) = nullptr;
    dbus_bool_t (*errorIsSet) (const OpaqueRecord*) = nullptr;
    DBusConnection* (*busGetPrivate) (int, OpaqueRecord*) = nullptr;
    void (*setExitOnDisconnect) (DBusConnection*, dbus_bool_t) = nullptr;
    void (*connectionClose) (DBusConnection*) = nullptr;
    void (*connectionUnref) (DBusConnection*) = nullptr;
    void (*messageUnref) (DBusMessage*) = nullptr;
    DBusMessage* (*newMethodCall) (const char*, const char*, const char*, const char*) = nullptr;
    dbus_bool_t (*appendArgs) (DBusMessage*, int, ...) = nullptr;
    DBusMessage* (*sendWithReplyAndBlock) (DBusConnection*, DBusMessage*, int, OpaqueRecord*) = nullptr;
    dbus_bool_t (*iterInit) (DBusMessage*, OpaqueRecord*) = nullptr;
    int (*iterGetArgType) (OpaqueRecord*) = nullptr;
    void (*iterRecurse) (OpaqueRecord*, OpaqueRecord*) = nullptr;
    void (*iterGetBasic) (OpaqueRecord*, void*) = nullptr;

    // True only when the library opened and every symbol resolved. request() checks this before
    // calling any pointer.
    bool complete = false;
};

// Stores the symbol in target and reports whether it was found. The && chain in loadApi stops at
// the first missing name, leaving the later pointers null.
template <typename Function>
bool lookUp (void* library, const char* name, Function& target)
{
    target = reinterpret_cast<Function> (dlsym (library, name));
    return target != nullptr;
}

// Returns a table with complete = false when the library cannot be opened. Nothing is dlclosed, so
// pointers in a complete table stay valid.
DBusApi loadApi (const char* libraryName)
{
    DBusApi api;
    void* library = dlopen (libraryName, RTLD_NOW);
    if (library == nullptr)
        return api;

    // The library stays loaded for the life of the process: its entry points are kept.
    api.complete = lookUp (library, "dbus_error_init", api.errorInit) &&
                   lookUp (library, "dbus_error_free", api.errorFree) &&
                   lookUp (library, "dbus_error_is_set", api.errorIsSet) &&
                   lookUp (library, "dbus_bus_get_private", api.busGetPrivate) &&
                   lookUp (library, "dbus_connection_set_exit_on_disconnect", api.setExitOnDisconnect) &&
                   lookUp (library, "dbus_connection_close", api.connectionClose) &&
                   lookUp (library, "dbus_connection_unref", api.connectionUnref) &&
                   lookUp (library, "dbus_message_unref", api.messageUnref) &&
                   lookUp (library, "dbus_message_new_method_call", api.newMethodCall) &&
                   lookUp (library, "dbus_message_append_args", api.appendArgs) &&
                   lookUp (library, "dbus_connection_send_with_reply_and_block", api.sendWithReplyAndBlock) &&
                   lookUp (library, "dbus_message_iter_init", api.iterInit) &&
                   lookUp (library, "dbus_message_iter_get_arg_type", api.iterGetArgType) &&
                   lookUp (library, "dbus_message_iter_recurse", api.iterRecurse) &&
                   lookUp (library, "dbus_message_iter_get_basic", api.iterGetBasic);
    return api;
}

const DBusApi& systemApi()
{
    // A function-local static, so the library is opened and resolved once, on the first request,
    // and later calls reuse the result.
    static const DBusApi api = loadApi ("libdbus-1.so.3");
    return api;
}

// The service's ceiling for realtime priorities, or 0 when it could not be read.
std::int64_t askMaxPriority (const DBusApi& api, DBusConnection* connection, OpaqueRecord& error)
{
    // Stays 0 whenever the property is missing, the call fails, or the value is neither int32 nor
    // int64. request() treats 0 as no limit.
    std::int64_t limit = 0;
    // Properties.Get takes the interface name and the property name as two strings, and answers
    // with the value wrapped in a variant.
    DBusMessage* call = api.newMethodCall (kService, kObject, "org.freedesktop.DBus.Properties", "Get");
    if (call == nullptr)
        return 0;

    const char* interfaceName = kService;
    const char* propertyName = "MaxRealtimePriority";
    // appendArgs takes the address of each value, hence the pointers to the char pointers.
    if (api.appendArgs (call, kTypeString, &interfaceName, kTypeString, &propertyName, kTypeInvalid) != 0)
    {
        // Blocks for up to kReplyTimeoutMs. A failed or refused call returns null and sets error.
        if (DBusMessage* reply = api.sendWithReplyAndBlock (connection, call, RealtimeKit::kReplyTimeoutMs, &error))
        {
            OpaqueRecord iter, variant;
            if (api.iterInit (reply, &iter) != 0 && api.iterGetArgType (&iter) == kTypeVariant)
            {
                api.iterRecurse (&iter, &variant);
                const int type = api.iterGetArgType (&variant);
                // The service may report the property as either integer width, so both are read
                // into the 64-bit limit.
                if (type == kTypeInt32)
                {
                    std::int32_t value = 0;
                    api.iterGetBasic (&variant, &value);
                    limit = value;
                }
                else if (type == kTypeInt64)
                {
                    std::int64_t value = 0;
                    api.iterGetBasic (&variant, &value);
                    limit = value;
                }
            }
            api.messageUnref (reply);
        }
    }

    // An error set here must be freed and re-initialised before the same record is passed to the
    // next call in request().
    if (api.errorIsSet (&error) != 0)
    {
        api.errorFree (&error);
        api.errorInit (&error);
    }
    api.messageUnref (call);
    return limit;
}

// Rejects a zero or negative thread id or priority, and an incomplete table, before opening any
// connection.
bool request (const DBusApi& api, int threadId, int priority)
{
    if (!api.complete || priority <= 0 || threadId <= 0)
        return false;

    OpaqueRecord error;
    api.errorInit (&error);
    // A private connection belongs to this call alone, and it is closed and unreferenced before
    // returning.
    DBusConnection* connection = api.busGetPrivate (kBusSystem, &error);
    if (connection == nullptr)
    {
        api.errorFree (&error);
        return false;
    }
    // A lost bus must never end the host's process.
    api.setExitOnDisconnect (connection, 0);

    const auto limit = askMaxPriority (api, connection, error);
    // Example: asking for 80 where the service allows 20 sends 20. An unreadable limit leaves the
    // priority as asked.
    if (limit > 0)
        priority = static_cast<int> (std::min<std::int64_t> (priority, limit));

    bool granted = false;
    if (DBusMessage* call = api.newMethodCall (kService, kObject, kService, "MakeThreadRealtimeWithPID"))
    {
        auto processId = static_cast<std::uint64_t> (getpid());
        auto thread = static_cast<std::uint64_t> (threadId);
        auto wanted = static_cast<std::uint32_t> (priority);
        // Arguments in the method's order: process id and thread id as uint64, priority as uint32.
        if (api.appendArgs (call, kTypeUint64, &processId, kTypeUint64, &thread, kTypeUint32, &wanted, kTypeInvalid) !=
            0)
        {
            if (DBusMessage* reply = api.sendWithReplyAndBlock (connection, call, RealtimeKit::kReplyTimeoutMs, &error))
            {
                // Any reply counts as the grant. An error reply comes back as null with error set,
                // so granted stays false.
                granted = true;
                api.messageUnref (reply);
            }
        }
        api.messageUnref (call);
    }

    if (api.errorIsSet (&error) != 0)
        api.errorFree (&error);
    // Closing comes before the last unref, as libdbus requires for private connections.
    api.connectionClose (connection);
    api.connectionUnref (connection);
    return granted;
}
} // namespace

bool RealtimeKit::makeThreadRealtime (int threadId, int priority)
{
    if (priority <= 0)
        return false;
    return request (systemApi(), threadId, priority);
}

// Opens and resolves the named library anew on every call, instead of using the cached table.
bool RealtimeKit::makeThreadRealtimeUsing (const char* libraryName, int threadId, int priority)
{
    if (priority <= 0)
        return false;
    return request (loadApi (libraryName), threadId, priority);
}
