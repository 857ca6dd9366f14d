// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace ravelin::platform {

// The account name of the user numbered `owner`; false where it has none, or where the system
// numbers no users this way (Windows: its owners are security identifiers, never told as a
// number, so no caller has one to ask about).
bool AccountName(std::uint32_t owner, std::string& name);

} // namespace ravelin::platform
