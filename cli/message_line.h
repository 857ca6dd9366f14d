// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace ravelin::cli {

// A message box's text as one line of a log: its lines joined, each run of blanks, tabs and
// line breaks one blank, none at either end.
std::string OneLine(const std::string& text);

} // namespace ravelin::cli
