// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"

namespace ravelin::platform {

// A handle someone else owns, lent to the calls that take a FileHandle: it is never closed
// here, only given back when this goes.
class Borrowed {
  public:
    explicit Borrowed(NativeHandle handle) : lent_(handle) {}
    ~Borrowed() { lent_.Release(); }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;

    operator const FileHandle&() const { return lent_; }

  private:
    FileHandle lent_;
};

} // namespace ravelin::platform
