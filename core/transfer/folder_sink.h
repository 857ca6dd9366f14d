// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/durable_group.h"
#include "core/files/file_io.h"
#include "core/platform/file_handle.h"
#include "core/transfer/sink.h"

#include <atomic>
#include <string>

namespace ravelin {

// The fragments of a split in one folder, held open: part n is `base`.n, its number padded
// to `width` digits, made relative to the folder's descriptor. A closed fragment takes the
// source's permission bits, through its descriptor.
class FolderSink final : public Sink {
  public:
    // `mirror` shows the open fragment's descriptor, so that a confirmed Quit can close it.
    // With `durable`, each fragment joins the group that is flushed before the source may go.
    FolderSink(platform::NativeHandle folder, std::string base, int width, unsigned attributes,
               std::atomic<platform::NativeHandle>& mirror, DurableGroup* durable = nullptr)
        : folder_(folder), base_(std::move(base)), width_(width), attributes_(attributes),
          mirror_(mirror), durable_(durable) {}
    ~FolderSink() override;
    FolderSink(const FolderSink&) = delete;
    FolderSink& operator=(const FolderSink&) = delete;

    OpenFailure Open(std::uint64_t number, bool replace) override;
    IoResult Write(const unsigned char* bytes, std::size_t count) override;
    platform::NativeHandle KernelFd() const override;
    int Close() override;

    // The name of fragment `number` in the folder.
    std::string NameOf(std::uint64_t number) const;

  private:
    void Drop();

    platform::NativeHandle folder_;
    std::string base_;
    int width_;
    unsigned attributes_;
    std::atomic<platform::NativeHandle>& mirror_;
    DurableGroup* durable_;
    UniqueFd file_;
};

} // namespace ravelin
