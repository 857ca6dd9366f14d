// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/transfer/sink.h"

#include <cstdint>

namespace ravelin {

// A sink that keeps nothing, for a job that only reads: a verify, whose watchers see every
// byte of the set and whose output is their verdict. Each write counts its bytes as stored; it
// never fails, and the kernel is never asked to copy into it.
class NullSink final : public Sink {
  public:
    OpenFailure Open(std::uint64_t, bool) override { return {}; }
    IoResult Write(const unsigned char* bytes, std::size_t count) override;
    int Close() override { return 0; }

    // The bytes it has been given in all.
    std::uint64_t Stored() const { return stored_; }

  private:
    std::uint64_t stored_ = 0;
};

} // namespace ravelin
