// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"
#include "core/transfer/sink.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ravelin {

// A sink that writes nothing: it holds each part's bytes against the fragment already at that
// part's name, so that a resumed split can prove the fragments it keeps from the source
// itself. The first byte that differs, a fragment that is missing, short or longer than its
// part fails the write or the close with Differs, and the loop's policy ends the proof there.
class CompareSink final : public Sink {
  public:
    // Not an error number: the fragment does not hold the part's bytes.
    static constexpr int Differs = -2;

    // The fragments of `base` at `width` digits in the folder held as `folder`.
    CompareSink(platform::NativeHandle folder, std::string base, int width);

    OpenFailure Open(std::uint64_t number, bool replace) override;
    IoResult Write(const unsigned char* bytes, std::size_t count) override;
    int Close() override;

    // Part `number` is the one that differed, or 0 while every part compared equal.
    std::uint64_t Differing() const { return differing_; }

  private:
    platform::NativeHandle folder_;
    std::string base_;
    int width_;
    UniqueFd fragment_;
    std::uint64_t number_ = 0;
    std::uint64_t offset_ = 0;
    std::uint64_t differing_ = 0;
    std::unique_ptr<unsigned char[]> held_;
};

} // namespace ravelin
