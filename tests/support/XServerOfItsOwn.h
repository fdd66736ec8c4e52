#pragma once

// An X server (Xvfb) of a test's own, for a display unlike the suite's: in an IPC namespace of its
// own (this machine's System V segments are then not its, as for a remote server or a container's),
// listening on TCP as a remote display is reached (ssh -X, a DISPLAY from another machine), or
// without MIT-SHM. It takes the first display number that is free (-displayfd), and lets in only
// clients with its cookie (XAUTHORITY=authorityFile()): a server listening on TCP would otherwise
// take anyone on the network for as long as the test runs.

#include "support/OwnIpcNamespace.h"
#include "support/Waiting.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class XServerOfItsOwn
{
public:
    struct Options
    {
        bool ownIpcNamespace = false;
        bool listensOnTcp = false;
        bool withoutSharedMemory = false; // no MIT-SHM extension
    };

    enum class State
    {
        running,
        noIpcNamespace, // the machine gives a process no IPC namespace of its own
        failed,
    };

    // Starts the server, its log and cookie in that folder, and waits until it takes clients.
    XServerOfItsOwn (const Options& options, const juce::File& folder)
        : authority (folder.getChildFile ("server.xauth").getFullPathName().toStdString())
    {
        if (!writeAuthority())
        {
            why = "cannot write " + authority;
            return;
        }

        int ready[2] = { -1, -1 };
        if (pipe2 (ready, O_CLOEXEC) != 0)
        {
            why = "no pipe";
            return;
        }
        std::vector<std::string> args {
            "/usr/bin/Xvfb", "-displayfd", std::to_string (ready[1]), "-auth", authority, "-screen", "0",
            "1280x800x24",   "-noreset"
        };
        if (options.listensOnTcp)
            args.insert (args.end(), { "-listen", "tcp" });
        else
            args.insert (args.end(), { "-nolisten", "tcp" });
        if (options.withoutSharedMemory)
            args.insert (args.end(), { "-extension", "MIT-SHM" });
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        const auto logPath = folder.getChildFile ("server.log").getFullPathName().toStdString();
        const own_ipc::Ids ids;

        pid = fork();
        if (pid == 0)
        {
            // System calls alone from here on.
            const int out = ::open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || dup2 (out, 1) < 0 || dup2 (out, 2) < 0 || fcntl (ready[1], F_SETFD, 0) != 0)
                _exit (127);
            if (options.ownIpcNamespace)
                own_ipc::enterOrEnd (ids);
            execve (argv[0], argv.data(), environ);
            _exit (127);
        }
        ::close (ready[1]);
        if (pid < 0)
        {
            ::close (ready[0]);
            why = "could not fork";
            return;
        }
        readDisplayNumber (ready[0], logPath);
        ::close (ready[0]);
    }

    ~XServerOfItsOwn()
    {
        if (pid <= 0)
            return;
        kill (pid, SIGTERM);
        int status = 0;
        // A hang guard: the server ends at once.
        if (!testwait::waitUntil ([&] { return waitpid (pid, &status, WNOHANG) != 0; }))
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }
    }

    XServerOfItsOwn (const XServerOfItsOwn&) = delete;
    XServerOfItsOwn& operator= (const XServerOfItsOwn&) = delete;

    State state() const { return current; }
    const std::string& problem() const { return why; }

    std::string unixDisplay() const { return ":" + std::to_string (number); }
    std::string tcpDisplay() const { return "127.0.0.1:" + std::to_string (number); }
    int tcpPort() const { return 6000 + number; }
    const std::string& authorityFile() const { return authority; }

private:
    // One entry that any client of any display may use (family "wild", no display number), so
    // that the same file serves a relay that shows the server under another number.
    bool writeAuthority()
    {
        std::random_device random;
        std::string cookie;
        for (int i = 0; i < 16; ++i)
            cookie += static_cast<char> (random() & 0xff);
        const auto field = [] (std::string& out, const std::string& text)
        {
            out += static_cast<char> ((text.size() >> 8) & 0xff);
            out += static_cast<char> (text.size() & 0xff);
            out += text;
        };
        std::string entry ("\xff\xff", 2); // FamilyWild
        field (entry, "");
        field (entry, "");
        field (entry, "MIT-MAGIC-COOKIE-1");
        field (entry, cookie);
        std::ofstream file (authority, std::ios::binary | std::ios::trunc);
        file << entry;
        return static_cast<bool> (file.flush());
    }

    // The server writes its display number once it takes clients; it ends at once where it cannot.
    void readDisplayNumber (int fd, const std::string& logPath)
    {
        std::string text;
        bool ended = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (testwait::kProcessMs);
        while (text.find ('\n') == std::string::npos && !ended && std::chrono::steady_clock::now() < end)
        {
            pollfd p { fd, POLLIN, 0 };
            if (poll (&p, 1, 100) <= 0)
                continue;
            std::array<char, 64> buffer {};
            const auto n = ::read (fd, buffer.data(), buffer.size());
            ended = n <= 0;
            if (!ended)
                text.append (buffer.data(), static_cast<size_t> (n));
        }
        if (text.find ('\n') != std::string::npos)
        {
            number = std::stoi (text);
            current = State::running;
            return;
        }
        int status = 0;
        if (ended && testwait::waitUntil ([&] { return waitpid (pid, &status, WNOHANG) == pid; }))
        {
            pid = -1;
            if (WIFEXITED (status) && WEXITSTATUS (status) == own_ipc::kNoIpcNamespace)
                current = State::noIpcNamespace;
        }
        why = "the X server did not start: " + juce::File (logPath).loadFileAsString().toStdString();
    }

    std::string authority;
    pid_t pid = -1;
    int number = -1;
    State current = State::failed;
    std::string why;
};
