// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/accounts.h"

#include <pwd.h>
#include <vector>

namespace ravelin::platform {

bool AccountName(std::uint32_t owner, std::string& name) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // An unknown user can give 0 with `found` null, so both are tested; either way `name` stays
    // untouched.
    if (::getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    // Copied now: pw_name points into `buffer`, which is freed on return.
    name = found->pw_name;
    return true;
}

} // namespace ravelin::platform
