// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/folder_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

namespace ravelin::platform {

// A test's own folder, fresh for each test and held open as a job holds its folder, removed
// with all it holds at the end. Header-only, for the Linux build and the Windows leg alike.
class HeldFolderTest : public testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("ravelin-test-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directory(path_);
        ASSERT_EQ(OpenFolder(path_.generic_string(), folder_), 0);
    }
    void TearDown() override {
        folder_.Close();
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    void Put(const std::string& name, const std::string& bytes) {
        std::ofstream(path_ / name, std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string Bytes(const std::string& name) {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path path_;
    FileHandle folder_;
};

} // namespace ravelin::platform
