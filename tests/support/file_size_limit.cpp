// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/file_size_limit.h"

#include <algorithm>
#include <csignal>

namespace ravelin::test {

// Lowers the soft file-size limit of the process and keeps the former limits for Lift.
FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    // By default this signal would end the process before the write could return EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    active_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
}

void FileSizeLimit::Lift() {
    if (active_) ::setrlimit(RLIMIT_FSIZE, &saved_);
    active_ = false;
}

} // namespace ravelin::test
