#pragma once

// A TCP relay on this machine that holds every byte back for a while each way, as the link to a
// remote X server does (ssh -X is one): a client's requests reach the server that much later, and
// the server's replies and errors reach the client later still. A client that expects an answer
// to have come in after a mere flush meets what it would meet over a network. It listens on
// 127.0.0.1 at the first free port of a range (an X display over TCP is port 6000 + its number)
// and passes each connection's bytes on in order, to a port on 127.0.0.1.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class DelayedTcpRelay
{
public:
    DelayedTcpRelay (int targetPort, std::chrono::milliseconds delayEachWay, int firstPort, int lastPort)
        : target (targetPort), delay (delayEachWay)
    {
        for (int port = firstPort; port <= lastPort && listening < 0; ++port)
        {
            const int s = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const auto address = loopback (port);
            if (s >= 0 && bind (s, reinterpret_cast<const sockaddr*> (&address), sizeof address) == 0 &&
                listen (s, 8) == 0)
            {
                listening = s;
                boundPort = port;
            }
            else if (s >= 0)
                ::close (s);
        }
        if (listening >= 0)
            acceptor = std::thread ([this] { acceptConnections(); });
    }

    ~DelayedTcpRelay()
    {
        stopping = true;
        if (acceptor.joinable())
            acceptor.join();
        {
            const std::lock_guard<std::mutex> l (lock);
            for (const int s : sockets)
                shutdown (s, SHUT_RDWR);
        }
        for (auto& pump : pumps)
            pump.join();
        for (const int s : sockets)
            ::close (s);
        if (listening >= 0)
            ::close (listening);
    }

    DelayedTcpRelay (const DelayedTcpRelay&) = delete;
    DelayedTcpRelay& operator= (const DelayedTcpRelay&) = delete;

    // The port it listens on; 0 when every port of the range was taken.
    int port() const { return boundPort; }

private:
    using Clock = std::chrono::steady_clock;

    static sockaddr_in loopback (int port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons (static_cast<uint16_t> (port));
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        return address;
    }

    // Waits for the stop to be asked for at most this long at a time.
    static constexpr int kStopCheckMs = 50;

    void acceptConnections()
    {
        while (!stopping)
        {
            pollfd p { listening, POLLIN, 0 };
            if (poll (&p, 1, kStopCheckMs) <= 0)
                continue;
            const int client = accept4 (listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int server = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const auto address = loopback (target);
            if (server < 0 || connect (server, reinterpret_cast<const sockaddr*> (&address), sizeof address) != 0)
            {
                ::close (client);
                if (server >= 0)
                    ::close (server);
                continue;
            }
            // Each write goes out at once, as the delay alone decides when bytes arrive.
            const int on = 1;
            setsockopt (client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            setsockopt (server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            const std::lock_guard<std::mutex> l (lock);
            sockets.insert (sockets.end(), { client, server });
            pumps.emplace_back ([this, client, server] { pass (client, server); });
            pumps.emplace_back ([this, client, server] { pass (server, client); });
        }
    }

    // Passes what arrives from one side to the other, each chunk once its delay is over, in order;
    // the other side is told of the end once everything before it has gone.
    void pass (int from, int to)
    {
        struct Chunk
        {
            Clock::time_point due;
            std::vector<char> bytes;
        };
        std::deque<Chunk> held;
        bool ended = false;
        std::vector<char> buffer (64 * 1024);
        while (!stopping)
        {
            while (!held.empty() && held.front().due <= Clock::now())
            {
                if (!sendAll (to, held.front().bytes))
                    return;
                held.pop_front();
            }
            if (ended && held.empty())
            {
                shutdown (to, SHUT_WR);
                return;
            }
            int waitMs = kStopCheckMs;
            if (!held.empty())
                waitMs = static_cast<int> (std::chrono::duration_cast<std::chrono::milliseconds> (
                                               held.front().due - Clock::now() + std::chrono::milliseconds (1))
                                               .count());
            waitMs = std::max (0, std::min (kStopCheckMs, waitMs));
            pollfd p { from, static_cast<short> (ended ? 0 : POLLIN), 0 };
            if (poll (&p, 1, waitMs) <= 0 || ended)
                continue;
            const auto n = ::read (from, buffer.data(), buffer.size());
            if (n <= 0)
                ended = true;
            else
                held.push_back ({ Clock::now() + delay, std::vector<char> (buffer.begin(), buffer.begin() + n) });
        }
    }

    static bool sendAll (int to, const std::vector<char>& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size())
        {
            const auto n = send (to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t> (n);
        }
        return true;
    }

    const int target;
    const std::chrono::milliseconds delay;
    int listening = -1;
    int boundPort = 0;
    std::atomic<bool> stopping { false };
    std::thread acceptor;
    std::mutex lock;
    std::vector<int> sockets;
    std::vector<std::thread> pumps;
};
