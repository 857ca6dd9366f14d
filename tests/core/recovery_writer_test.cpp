// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery writer over the platform layer alone, the same cases on Linux and under Wine:
// every file it leaves is whole packets end to end, each with a good hash, and a writer that
// stops leaves none of its files, open ones included.
#include "core/platform/folder_files.h"
#include "core/recovery/md5.h"
#include "core/recovery/par2_format.h"
#include "core/recovery/recovery_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace ravelin {
namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint64_t LittleEndian64(const unsigned char* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

// The packets' types, in file order; a packet cut short, with a bad hash or not a packet at
// all fails the test.
std::vector<std::string> PacketTypes(const std::vector<unsigned char>& bytes) {
    std::vector<std::string> types;
    for (std::size_t at = 0; at < bytes.size();) {
        EXPECT_GE(bytes.size() - at, par2::HeaderLength) << "at " << at;
        if (bytes.size() - at < par2::HeaderLength) break;
        EXPECT_EQ(std::memcmp(bytes.data() + at, "PAR2\0PKT", 8), 0) << "at " << at;
        const std::uint64_t length = LittleEndian64(bytes.data() + at + 8);
        EXPECT_TRUE(length >= par2::HeaderLength && length <= bytes.size() - at) << "at " << at;
        if (length < par2::HeaderLength || length > bytes.size() - at) break;
        const Md5Digest hash = Md5::Of(bytes.data() + at + 32, length - 32);
        EXPECT_EQ(std::memcmp(hash.data(), bytes.data() + at + 16, 16), 0) << "at " << at;
        types.emplace_back(reinterpret_cast<const char*>(bytes.data() + at + 48), 16);
        at += length;
    }
    return types;
}

class RecoveryWriterTest : public testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("ravelin-recovery-" + std::to_string(random()));
        fs::create_directory(path_);
        std::mt19937 bytes(7);
        // Lengths that leave the last slice short and one fragment over 16 KiB.
        for (const std::size_t length : {20000u, 20000u, 1234u}) {
            names_.push_back("big.bin." + std::to_string(names_.size() + 1));
            std::ofstream out(path_ / names_.back(), std::ios::binary);
            for (std::size_t i = 0; i < length; ++i)
                out.put(static_cast<char>(bytes()));
        }
        ASSERT_EQ(platform::OpenFolder(path_.generic_string(), folder_), 0);
    }
    void TearDown() override {
        folder_ = platform::FileHandle();
        fs::remove_all(path_);
    }
    std::vector<std::string> Par2Files() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(path_))
            if (entry.path().extension() == ".par2")
                found.push_back(entry.path().filename().string());
        return found;
    }

    fs::path path_;
    platform::FileHandle folder_;
    std::vector<std::string> names_;
};

TEST_F(RecoveryWriterTest, EveryFileIsWholePacketsAndAnOlderSetsVolumesGo) {
    std::ofstream(path_ / "big.bin.vol00+07.par2") << "another set's";
    RecoveryOptions options;
    options.slices = 5;
    options.threads = 3;
    const RecoveryResult result = WriteRecoveryFiles(folder_.Native(), "big.bin", names_, options);
    ASSERT_EQ(result.error, 0) << result.file;
    const std::vector<par2::Volume> layout = par2::VolumeLayout("big.bin", 5);
    ASSERT_EQ(result.written.size(), layout.size() + 1);
    EXPECT_EQ(result.written.front(), "big.bin.par2");
    EXPECT_EQ(Par2Files().size(), result.written.size()) << "an older volume was left";
    const std::vector<std::string> index = PacketTypes(ReadWhole(path_ / "big.bin.par2"));
    EXPECT_FALSE(index.empty());
    for (std::size_t v = 0; v < layout.size(); ++v) {
        EXPECT_EQ(result.written[v + 1], layout[v].name);
        const std::vector<std::string> types = PacketTypes(ReadWhole(path_ / layout[v].name));
        // Its slices first, then the index as NAME.par2 holds it.
        ASSERT_EQ(types.size(), layout[v].count + index.size()) << layout[v].name;
        for (std::uint32_t s = 0; s < layout[v].count; ++s)
            EXPECT_EQ(types[s], std::string("PAR 2.0\0RecvSlic", 16)) << layout[v].name;
        EXPECT_TRUE(std::equal(index.begin(), index.end(), types.begin() + layout[v].count));
    }
}

TEST_F(RecoveryWriterTest, AStoppedWriterLeavesNoFileOfItsOwn) {
    RecoveryOptions options;
    options.slices = 3;
    options.stopped = [] { return true; };
    const RecoveryResult result = WriteRecoveryFiles(folder_.Native(), "big.bin", names_, options);
    EXPECT_EQ(result.error, ECANCELED);
    EXPECT_TRUE(result.written.empty());
    EXPECT_TRUE(Par2Files().empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(path_), fs::directory_iterator()), 3);
}

} // namespace
} // namespace ravelin
