// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/test_user.h"

#include "tests/support/deadline.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ravelin::test {

namespace {

// Runs a program from /usr/sbin quietly: its exit status, or -1 when it could not be started,
// did not end (a failure of the test) or was killed.
int RunQuietly(std::vector<std::string> args) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (const ::testing::AssertionResult ended = WaitForExit(args[0], child, &status); !ended) {
        ADD_FAILURE() << ended.message();
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// useradd and userdel give up at once when another process holds the account files' lock,
// as the parallel test processes do: they are run again until the wait limit, since how long
// the others hold the lock depends on how busy the machine is, not on a count of tries. One
// that hung or could not start is not tried again.
bool RunWithRetries(const std::vector<std::string>& args) {
    bool failed = false;
    int tries = 0;
    const ::testing::AssertionResult done = WaitFor(
        args[0] + " to get the account files' lock",
        [&] {
            const int status = RunQuietly(args);
            failed = status < 0;
            return status <= 0;
        },
        WaitLimit,
        // A pause that grows, so that the tries do not fight over the lock among themselves.
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20 * std::min(++tries, 10)));
        });
    return done && !failed;
}

} // namespace

TestUser::TestUser() : name_("ravelin-t" + std::to_string(::getpid())) {
    if (::geteuid() != 0 || ::access("/usr/sbin/useradd", X_OK) != 0) return;
    // A name left by a run that was killed before its cleanup is made anew.
    if (::getpwnam(name_.c_str()) != nullptr) RunWithRetries({"/usr/sbin/userdel", name_});
    if (!RunWithRetries({"/usr/sbin/useradd", "--system", "--no-create-home", "--user-group",
                         "--shell", "/usr/sbin/nologin", name_}))
        return;
    const passwd* entry = ::getpwnam(name_.c_str());
    if (entry == nullptr || entry->pw_uid == 0) return;
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
    made_ = true;
}

TestUser::~TestUser() {
    if (made_) RunWithRetries({"/usr/sbin/userdel", name_});
}

void GiveTo(const std::string& path, const TestUser& user) {
    [[maybe_unused]] const int ignored = ::lchown(path.c_str(), user.Uid(), user.Gid());
}

ActingAs::ActingAs(const TestUser& user) {
    if (!user.Made()) return;
    const int count = ::getgroups(0, nullptr);
    if (count < 0) return;
    groups_.resize(static_cast<std::size_t>(count));
    if (::getgroups(count, groups_.data()) != count) return;
    // Root's own groups would still open what the user's permissions do not.
    if (::setgroups(0, nullptr) != 0) return;
    if (::setegid(user.Gid()) == 0) {
        if (::seteuid(user.Uid()) == 0) {
            acting_ = true;
            return;
        }
        [[maybe_unused]] const int ignored = ::setegid(0);
    }
    [[maybe_unused]] const int ignored = ::setgroups(groups_.size(), groups_.data());
}

ActingAs::~ActingAs() {
    if (!acting_) return;
    [[maybe_unused]] const int u = ::seteuid(0);
    [[maybe_unused]] const int g = ::setegid(0);
    [[maybe_unused]] const int s = ::setgroups(groups_.size(), groups_.data());
}

} // namespace ravelin::test
