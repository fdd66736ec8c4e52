#pragma once

// Ends the test run with a message when a call that must return at once has not returned within a
// generous time: a hang then fails in seconds, naming its case, instead of stalling until the
// test runner's own timeout. (How fast the call was is checked by the test itself.)

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class HangGuard
{
public:
    explicit HangGuard (std::string what, std::chrono::seconds limit = std::chrono::seconds (60))
        : description (std::move (what))
    {
        watcher = std::thread (
            [this, limit]
            {
                std::unique_lock<std::mutex> lock (mutex);
                if (!finished.wait_for (lock, limit, [this] { return done; }))
                {
                    std::fprintf (stderr, "HangGuard: \"%s\" did not return within %lld s\n", description.c_str(),
                                  static_cast<long long> (limit.count()));
                    std::fflush (stderr);
                    std::abort();
                }
            });
    }

    ~HangGuard()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        finished.notify_all();
        watcher.join();
    }

    HangGuard (const HangGuard&) = delete;
    HangGuard& operator= (const HangGuard&) = delete;

private:
    std::string description;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watcher;
};
