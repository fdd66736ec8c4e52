// The RealtimeKit request as it crosses a real D-Bus: a private bus daemon of the test's own,
// addressed as the system bus, and a small stand-in service that answers (or ignores) the calls.

#if T46_HAVE_DBUS_HEADERS

#include "engine/RealtimeKit.h"
#include "support/TempDir.h"
#include "support/Waiting.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// When this binary is absent, suite setup returns early and every test skips.
constexpr const char* kDaemon = "/usr/bin/dbus-daemon";

// The arguments of one MakeThreadRealtimeWithPID call, as the service decoded them.
struct ReceivedRequest
{
    dbus_uint64_t pid = 0, tid = 0;
    dbus_uint32_t priority = 0;
};

// Owns "org.freedesktop.RealtimeKit1" on the bus and answers MaxRealtimePriority and
// MakeThreadRealtimeWithPID from its own thread.
class StandInService
{
public:
    // Connects to whatever bus DBUS_SYSTEM_BUS_ADDRESS names and claims the RealtimeKit name. The
    // serving thread starts only when the name is owned. Any D-Bus error text is kept in failure
    // so a failed ready() assertion can print it.
    StandInService (dbus_int32_t maxPriority, bool answersRequests) : limit (maxPriority), answers (answersRequests)
    {
        DBusError error;
        dbus_error_init (&error);
        // A private connection is one this object alone closes and unrefs in its destructor. It
        // does not touch the shared system-bus connection the code under test may hold.
        connection = dbus_bus_get_private (DBUS_BUS_SYSTEM, &error);
        if (connection != nullptr)
        {
            // Without this, libdbus would end the whole test process when the bus goes away.
            dbus_connection_set_exit_on_disconnect (connection, FALSE);
            // DO_NOT_QUEUE makes the request fail at once if another owner holds the name, instead
            // of waiting in line. ready() then reports false.
            owned = dbus_bus_request_name (connection, "org.freedesktop.RealtimeKit1", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                           &error) == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
        }
        // Either the connect or the name request may have set the error.
        if (dbus_error_is_set (&error))
        {
            failure = error.message != nullptr ? error.message : "error";
            dbus_error_free (&error);
        }
        if (owned)
            loop = std::thread ([this] { serve(); });
    }

    // Sets stop, then joins. serve() checks the flag at least every 20 ms, so the join is short. A
    // private connection must be closed before its last unref.
    ~StandInService()
    {
        stop = true;
        if (loop.joinable())
            loop.join();
        if (connection != nullptr)
        {
            dbus_connection_close (connection);
            dbus_connection_unref (connection);
        }
    }

    bool ready() const { return owned; }
    std::string failure;

    // Returns a copy under the lock, because the serving thread may append while a test reads.
    std::vector<ReceivedRequest> requests()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return received;
    }

private:
    // Each pass blocks for at most 20 ms, then drains every queued message before checking stop
    // again.
    void serve()
    {
        while (!stop)
        {
            dbus_connection_read_write (connection, 20);
            while (DBusMessage* message = dbus_connection_pop_message (connection))
            {
                handle (message);
                dbus_message_unref (message);
            }
        }
    }

    // Answers any Properties.Get, whatever property is named, with limit as an int32 variant. That
    // is how the client learns the priority ceiling.
    void handle (DBusMessage* message)
    {
        if (dbus_message_is_method_call (message, "org.freedesktop.DBus.Properties", "Get"))
        {
            DBusMessage* reply = dbus_message_new_method_return (message);
            DBusMessageIter iter, variant;
            dbus_message_iter_init_append (reply, &iter);
            dbus_message_iter_open_container (&iter, DBUS_TYPE_VARIANT, "i", &variant);
            dbus_message_iter_append_basic (&variant, DBUS_TYPE_INT32, &limit);
            dbus_message_iter_close_container (&iter, &variant);
            dbus_connection_send (connection, reply, nullptr);
            dbus_message_unref (reply);
        }
        else if (dbus_message_is_method_call (message, "org.freedesktop.RealtimeKit1", "MakeThreadRealtimeWithPID"))
        {
            // Calls whose arguments are not two u64s and a u32 are not recorded. They are still
            // answered when answers is true.
            ReceivedRequest r;
            DBusError error;
            dbus_error_init (&error);
            if (dbus_message_get_args (message, &error, DBUS_TYPE_UINT64, &r.pid, DBUS_TYPE_UINT64, &r.tid,
                                       DBUS_TYPE_UINT32, &r.priority, DBUS_TYPE_INVALID))
            {
                const std::lock_guard<std::mutex> lock (mutex);
                received.push_back (r);
            }
            if (dbus_error_is_set (&error))
                dbus_error_free (&error);

            // With answers false the caller never gets a reply and can only time out, which
            // SilentServiceIsTimedOut measures.
            if (answers)
            {
                DBusMessage* reply = dbus_message_new_method_return (message);
                dbus_connection_send (connection, reply, nullptr);
                dbus_message_unref (reply);
            }
        }
        // Flushes now, so the reply leaves before the next read_write pass rather than up to 20 ms
        // later.
        dbus_connection_flush (connection);
    }

    dbus_int32_t limit;
    bool answers;
    DBusConnection* connection = nullptr;
    bool owned = false;
    // Atomic because the destructor's thread writes it while the serving thread reads it.
    std::atomic<bool> stop { false };
    std::mutex mutex;
    std::vector<ReceivedRequest> received;
    std::thread loop;
};

// True when something listens on the Unix socket at that path.
bool accepts (const juce::File& socket)
{
    // Zero-initialised, so a copied path is null-terminated. The size check below keeps room for
    // that terminator.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = socket.getFullPathName().toStdString();
    if (path.size() >= sizeof (address.sun_path))
        return false;
    std::copy (path.begin(), path.end(), address.sun_path);
    // CLOEXEC keeps this descriptor out of any child process started while it is open.
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Only a listening server accepts. A socket file with no listener behind it gives a failed
    // connect.
    const bool connected = ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    ::close (fd);
    return connected;
}

// A bus daemon with a system-bus configuration in a temporary folder; the process's system bus
// address points at it. libdbus-1 reads that address once per process, so the whole suite shares
// one daemon.
class PrivateSystemBus : public testing::Test
{
protected:
    // Every early return leaves running false. SetUp then fails each test, or skips them when the
    // daemon binary is missing.
    static void SetUpTestSuite()
    {
        if (!juce::File (kDaemon).existsAsFile())
            return;

        temp = std::make_unique<TempDir>();
        daemon = std::make_unique<juce::ChildProcess>();
        const auto socket = *temp / "bus";
        const auto config = *temp / "system.conf";
        config.replaceWithText ("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                "<busconfig>\n"
                                "  <type>system</type>\n"
                                "  <listen>unix:path=" +
                                socket.getFullPathName() +
                                "</listen>\n"
                                "  <auth>EXTERNAL</auth>\n"
                                "  <policy context=\"default\">\n"
                                "    <allow user=\"*\"/>\n"
                                "    <allow own=\"*\"/>\n"
                                "    <allow send_type=\"method_call\"/>\n"
                                "    <allow send_destination=\"*\"/>\n"
                                "    <allow receive_sender=\"*\"/>\n"
                                "  </policy>\n"
                                "</busconfig>\n");

        // --nofork keeps the daemon as this child, so kill() in teardown reaches it. Flags 0 asks
        // for none of its output streams.
        if (!daemon->start (juce::StringArray (juce::String (kDaemon), juce::String ("--nofork"),
                                               juce::String ("--nopidfile"),
                                               "--config-file=" + config.getFullPathName()),
                            0))
            return;
        // The socket's file appears before the daemon listens on it: ready once it takes a connection.
        if (!testwait::waitUntil ([&socket] { return accepts (socket); }))
            return;

        // Set only once the daemon answers, and before any test touches the system bus, since
        // libdbus reads it once.
        setenv ("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket.getFullPathName()).toRawUTF8(), 1);
        running = true;
    }

    static void TearDownTestSuite()
    {
        // Teardown runs in this order: clear the address, kill the daemon, then remove the folder
        // that held its socket and configuration.
        unsetenv ("DBUS_SYSTEM_BUS_ADDRESS");
        if (daemon != nullptr)
            daemon->kill();
        daemon.reset();
        temp.reset();
        running = false;
    }

    void SetUp() override
    {
        if (!juce::File (kDaemon).existsAsFile())
            GTEST_SKIP() << "no dbus-daemon";
        ASSERT_TRUE (running) << "the private bus daemon did not start";
    }

    static inline std::unique_ptr<TempDir> temp;
    static inline std::unique_ptr<juce::ChildProcess> daemon;
    static inline bool running = false;
};
} // namespace

// The service reports a ceiling of 20. A request for 70 must arrive as 20, while 5 arrives
// unchanged: the sent priority is the smaller of asked and ceiling.
TEST_F (PrivateSystemBus, RequestCarriesProcessThreadAndCappedPriority)
{
    StandInService service (20, true);
    ASSERT_TRUE (service.ready()) << service.failure;

    // gettid gives the kernel thread id, which is what the request must carry next to getpid.
    const int tid = static_cast<int> (gettid());
    EXPECT_TRUE (RealtimeKit::makeThreadRealtime (tid, 70));
    EXPECT_TRUE (RealtimeKit::makeThreadRealtime (tid, 5)); // below the ceiling it stays as asked

    const auto requests = service.requests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].pid, static_cast<dbus_uint64_t> (getpid()));
    EXPECT_EQ (requests[0].tid, static_cast<dbus_uint64_t> (tid));
    EXPECT_EQ (requests[0].priority, 20u);
    EXPECT_EQ (requests[1].priority, 5u);
}

TEST_F (PrivateSystemBus, SilentServiceIsTimedOut)
{
    StandInService service (20, false);
    ASSERT_TRUE (service.ready()) << service.failure;

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE (RealtimeKit::makeThreadRealtime (static_cast<int> (gettid()), 50));
    const auto waited = std::chrono::steady_clock::now() - start;

    // Exactly one request reached the service, so the unanswered call was not retried.
    EXPECT_EQ (service.requests().size(), 1u);
    // The request's reply wait is the only one that runs out; it neither returns early nor hangs.
    EXPECT_GE (waited, std::chrono::milliseconds (RealtimeKit::kReplyTimeoutMs - 20));
    EXPECT_LT (waited, std::chrono::milliseconds (testwait::kGenerousMs)); // only a hang takes this long
}

TEST_F (PrivateSystemBus, MissingServiceAndNonPositivePriorityAreRefused)
{
    EXPECT_FALSE (RealtimeKit::makeThreadRealtime (static_cast<int> (gettid()), 20));

    StandInService service (20, true);
    ASSERT_TRUE (service.ready()) << service.failure;
    EXPECT_FALSE (RealtimeKit::makeThreadRealtime (static_cast<int> (gettid()), 0));
    EXPECT_FALSE (RealtimeKit::makeThreadRealtime (static_cast<int> (gettid()), -3));
    EXPECT_TRUE (service.requests().empty());
}

#endif
