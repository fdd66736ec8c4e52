#pragma once

// The freedesktop RealtimeKit service on the system D-Bus, which grants realtime scheduling to
// threads of processes that may not take it themselves. The D-Bus client library is loaded at run
// time, once per process, so the plug-in works (without the grant) where it is missing.
struct RealtimeKit
{
    // Asks for SCHED_RR at `priority` (lowered to the service's MaxRealtimePriority) for the
    // thread of this process. False when the library, the bus or the service is missing, the
    // service refuses or does not answer within 300 ms per call, or priority is 0 or less.
    // Blocks for up to two round trips: never call it on the audio thread.
    static bool makeThreadRealtime (int threadId, int priority);

    // As above with another name for the library: lets tests make it missing.
    static bool makeThreadRealtimeUsing (const char* libraryName, int threadId, int priority);

    static constexpr int kReplyTimeoutMs = 300;
};
