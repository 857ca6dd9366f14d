// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ravelin::fuzz {

// The readers under test read files relative to a held folder, as the jobs do. One private
// temporary folder serves a whole fuzzing run; Put replaces a file in it with the input's bytes.
class FuzzFolder {
  public:
    FuzzFolder();
    ~FuzzFolder();
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;

    int Descriptor() const { return folder_; }
    const std::string& Path() const { return path_; }
    void Put(const std::string& name, const std::uint8_t* data, std::size_t size) const;
    void Remove(const std::string& name) const;

  private:
    std::string path_;
    int folder_ = -1;
};

// The one folder of this process, made at first use.
const FuzzFolder& Folder();

} // namespace ravelin::fuzz
