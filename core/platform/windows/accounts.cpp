// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/accounts.h"

namespace ravelin::platform {

bool AccountName(std::uint32_t, std::string&) {
    return false;
}

} // namespace ravelin::platform
