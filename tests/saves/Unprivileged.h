// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs a check as a user without privileges, so that permission cases hold when the tests run as
// root too (root reads and writes everything). Without root it runs the check in place.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

template <typename Check>
bool AsUnprivilegedUser(Check check) {
    if (::geteuid() != 0)
        return check();
    pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const uid_t nobody = 65534;
        bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
        ::_exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
