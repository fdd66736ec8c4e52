#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// For the life of the object this thread is held to the file permissions as a user is: the
// superuser's way past them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) is set aside, for this thread
// only. Without it, as the superuser, a folder with mode 000 would open all the same.
class HeldToFilePermissions
{
public:
    HeldToFilePermissions()
    {
        if (::syscall (SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = { saved[0], saved[1] };
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        changed = ::syscall (SYS_capset, &header, reduced) == 0;
    }
    ~HeldToFilePermissions()
    {
        if (changed)
            ::syscall (SYS_capset, &header, saved);
    }

    // False when this thread still passes every permission (the superuser, and the change refused).
    bool holds() const { return changed || ::geteuid() != 0; }
    HeldToFilePermissions (const HeldToFilePermissions&) = delete;
    HeldToFilePermissions& operator= (const HeldToFilePermissions&) = delete;

private:
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct saved[2] {};
    bool changed = false;
};
