// SPDX-License-Identifier: GPL-3.0-or-later
// The block loop with sources and sinks in memory: cutting, retries, stops and watchers, with
// no file system in the way; then with a real file, where the kernel copies.
#include "core/files/file_kind.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/checksum_watcher.h"
#include "core/transfer/file_source.h"
#include "core/transfer/fragments_source.h"
#include "core/transfer/target_sink.h"
#include "tests/support/job_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace ravelin::test {
namespace {

// Bytes in memory; read failures can be planted before given reads, and reads can come short
// as a pipe's do.
class MemorySource final : public Source {
  public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
    std::optional<std::uint64_t> Size() const override { return bytes_.size(); }
    IoResult Read(unsigned char* buffer, std::size_t count) override {
        ++reads;
        if (auto fault = failReads.find(reads); fault != failReads.end()) return {0, fault->second};
        const std::size_t n = std::min(count, bytes_.size() - at_);
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return {n, 0};
    }
    std::map<int, int> failReads; // read number (from 1) → error
    int reads = 0;

  private:
    std::string bytes_;
    std::size_t at_ = 0;
};

// Parts kept in memory. Writes can be made to store only some bytes and then fail, as a disk
// that fills does; opens can find a file with data in the way.
class MemorySink final : public Sink {
  public:
    OpenFailure Open(std::uint64_t number, bool replace) override {
        opens.push_back({number, replace});
        if (number == occupiedPart && !replace) return {OpenFailure::Kind::HasData, EEXIST};
        EXPECT_FALSE(open_) << "part " << number << " opened while another is open";
        open_ = true;
        if (parts.size() < number) parts.resize(number);
        return {};
    }
    IoResult Write(const unsigned char* bytes, std::size_t count) override {
        EXPECT_TRUE(open_) << "a write with no part open";
        ++writes;
        std::size_t n = count;
        int error = 0;
        if (writes == failWrite) {
            n = std::min(count, storeBeforeFailing);
            error = ENOSPC;
        }
        parts.back().append(reinterpret_cast<const char*>(bytes), n);
        return {n, error};
    }
    int Close() override {
        EXPECT_TRUE(open_);
        open_ = false;
        ++closes;
        return 0;
    }

    std::vector<std::string> parts;
    std::vector<std::pair<std::uint64_t, bool>> opens;
    std::uint64_t occupiedPart = 0;
    int writes = 0, closes = 0;
    int failWrite = 0;
    std::size_t storeBeforeFailing = 0;

  private:
    bool open_ = false;
};

// Answers as a user who tries again a set number of times, and stops after a set number of
// stop checks; records what it was asked.
class CountingPolicy final : public TransferPolicy {
  public:
    bool Continue() override { return ++checks != stopAtCheck; }
    Decision ReadFailed(int error) override {
        asked.push_back("read " + std::to_string(error));
        return retries-- > 0 ? Decision::Retry : Decision::End;
    }
    Decision WriteFailed(std::uint64_t part, int error) override {
        asked.push_back("write " + std::to_string(part) + " " + std::to_string(error));
        return retries-- > 0 ? Decision::Retry : Decision::End;
    }
    Decision OpenFailed(std::uint64_t part, const OpenFailure& failure, bool& replace) override {
        asked.push_back("open " + std::to_string(part));
        replace = failure.kind == OpenFailure::Kind::HasData;
        return retries-- > 0 ? Decision::Retry : Decision::End;
    }
    Decision CloseFailed(std::uint64_t, int) override { return Decision::End; }

    int retries = 0;
    int checks = 0;
    int stopAtCheck = -1;
    std::vector<std::string> asked;
};

// Sees every byte and every part's end.
class RecordingWatcher final : public Watcher {
  public:
    explicit RecordingWatcher(bool wants) : wants_(wants) {}
    bool WantsBytes() const override { return wants_; }
    void Bytes(const unsigned char* bytes, std::size_t count, std::uint64_t part) override {
        seen[part].append(reinterpret_cast<const char*>(bytes), count);
    }
    void Moved(std::uint64_t moved, std::uint64_t) override {
        EXPECT_GE(moved, lastMoved);
        lastMoved = moved;
    }
    void PartEnded(std::uint64_t part, std::uint64_t length) override {
        ended.push_back({part, length});
    }
    std::map<std::uint64_t, std::string> seen;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ended;
    std::uint64_t lastMoved = 0;

  private:
    bool wants_;
};

struct Buffer {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(4096);
};

// The parts a cut of `input` into pieces of `length` must give.
std::vector<std::string> Cut(const std::string& input, std::size_t length) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < input.size(); at += length)
        parts.push_back(input.substr(at, length));
    return parts;
}

struct CutCase {
    std::size_t size, part, block;
};

class BlockLoopCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(BlockLoopCut, GivesEveryByteOnceInPartsOfTheLengthAndNoEmptyLastPart) {
    const CutCase c = GetParam();
    const std::string input = PatternBytes(c.size);
    MemorySource source(input);
    MemorySink sink;
    CountingPolicy policy;
    RecordingWatcher watcher(true);
    Buffer buffer;
    BlockLoop loop(source, sink, policy, buffer.bytes.data(), buffer.bytes.size());
    loop.Watch(watcher);
    const LoopResult result = loop.Run({c.part, 0, c.block});

    const std::vector<std::string> expected = Cut(input, c.part);
    EXPECT_EQ(result.end, LoopResult::End::Done);
    EXPECT_EQ(result.moved, input.size());
    EXPECT_EQ(result.parts, expected.size());
    EXPECT_EQ(sink.parts, expected);
    EXPECT_EQ(sink.closes, static_cast<int>(expected.size()));
    ASSERT_EQ(watcher.ended.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(watcher.ended[i],
                  std::make_pair(std::uint64_t{i + 1}, std::uint64_t{expected[i].size()}));
        EXPECT_EQ(watcher.seen[i + 1], expected[i]);
    }
    EXPECT_EQ(watcher.lastMoved, input.size());
    EXPECT_TRUE(policy.asked.empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockLoopCut,
                         ::testing::Values(CutCase{1000, 100, 64},   // parts span blocks
                                           CutCase{1000, 64, 100},   // blocks span parts
                                           CutCase{1024, 256, 256},  // every edge meets
                                           CutCase{1024, 256, 512},  // ends on a block's edge
                                           CutCase{1, 1024, 4096},   // one byte
                                           CutCase{4097, 1024, 4096} // a byte past a block
                                           ));

TEST(BlockLoop, AnEmptySourceOpensNoPart) {
    MemorySource source("");
    MemorySink sink;
    CountingPolicy policy;
    Buffer buffer;
    const LoopResult result =
        BlockLoop(source, sink, policy, buffer.bytes.data(), buffer.bytes.size()).Run({10, 0, 64});
    EXPECT_EQ(result.end, LoopResult::End::Done);
    EXPECT_EQ(result.parts, 0u);
    EXPECT_TRUE(sink.opens.empty());
}

TEST(BlockLoop, AFailedWriteRetriedStoresOnlyTheBytesNotYetStored) {
    const std::string input = PatternBytes(1000);
    MemorySource source(input);
    MemorySink sink;
    sink.failWrite = 3;
    sink.storeBeforeFailing = 17;
    CountingPolicy policy;
    policy.retries = 1;
    Buffer buffer;
    const LoopResult result =
        BlockLoop(source, sink, policy, buffer.bytes.data(), buffer.bytes.size()).Run({300, 0, 64});
    EXPECT_EQ(result.end, LoopResult::End::Done);
    EXPECT_EQ(sink.parts, Cut(input, 300));
    EXPECT_EQ(policy.asked, std::vector<std::string>{"write 1 " + std::to_string(ENOSPC)});
}

TEST(BlockLoop, GivingUpOnAWriteEndsWithTheBytesStoredCounted) {
    const std::string input = PatternBytes(1000);
    MemorySource source(input);
    MemorySink sink;
    sink.failWrite = 2;
    sink.storeBeforeFailing = 5;
    CountingPolicy policy;
    Buffer buffer;
    const LoopResult result =
        BlockLoop(source, sink, policy, buffer.bytes.data(), buffer.bytes.size()).Run({300, 0, 64});
    EXPECT_EQ(result.end, LoopResult::End::GaveUp);
    EXPECT_EQ(result.moved, 64u); // the first block; the second's 5 bytes were not a whole chunk
    EXPECT_EQ(sink.parts.at(0), input.substr(0, 69));
    EXPECT_EQ(sink.closes, 0) << "a part left after giving up is not closed as complete";
}

TEST(BlockLoop, AFailedReadIsNeverTheEndAndIsReadAgainFromTheSamePlace) {
    const std::string input = PatternBytes(500);
    MemorySource source(input);
    source.failReads = {{2, EIO}};
    MemorySink sink;
    CountingPolicy policy;
    policy.retries = 1;
    Buffer buffer;
    const LoopResult result =
        BlockLoop(source, sink, policy, buffer.bytes.data(), buffer.bytes.size()).Run({200, 0, 64});
    EXPECT_EQ(result.end, LoopResult::End::Done);
    EXPECT_EQ(sink.parts, Cut(input, 200));
    EXPECT_EQ(policy.asked, std::vector<std::string>{"read " + std::to_string(EIO)});

    MemorySource failing(input);
    failing.failReads = {{3, EIO}};
    MemorySink kept;
    CountingPolicy givesUp;
    const LoopResult ended =
        BlockLoop(failing, kept, givesUp, buffer.bytes.data(), buffer.bytes.size())
            .Run({200, 0, 64});
    EXPECT_EQ(ended.end, LoopResult::End::GaveUp);
    EXPECT_EQ(ended.moved, 128u);
}

TEST(BlockLoop, AStopEndsBetweenChunksAndLeavesTheOpenPartUnclosed) {
    const std::string input = PatternBytes(1000);
    MemorySource source(input);
    MemorySink sink;
    CountingPolicy policy;
    policy.stopAtCheck = 4; // before block 1, after its chunk, before block 2, after its chunk
    RecordingWatcher watcher(false);
    Buffer buffer;
    BlockLoop loop(source, sink, policy, buffer.bytes.data(), buffer.bytes.size());
    loop.Watch(watcher);
    const LoopResult result = loop.Run({100, 0, 64});
    EXPECT_EQ(result.end, LoopResult::End::Stopped);
    EXPECT_EQ(result.moved, 100u);
    EXPECT_EQ(sink.parts, (std::vector<std::string>{input.substr(0, 100)}));
    EXPECT_EQ(sink.closes, 0);
    EXPECT_TRUE(watcher.ended.empty());
}

TEST(BlockLoop, APartInTheWayIsReplacedOnlyWhenThePolicySaysSo) {
    const std::string input = PatternBytes(300);
    for (const int retries : {1, 0}) {
        MemorySource source(input);
        MemorySink sink;
        sink.occupiedPart = 2;
        CountingPolicy policy;
        policy.retries = retries;
        Buffer buffer;
        const LoopResult result =
            BlockLoop(source, sink, policy, buffer.bytes.data(), buffer.bytes.size())
                .Run({100, 0, 64});
        EXPECT_EQ(policy.asked, std::vector<std::string>{"open 2"});
        if (retries == 1) {
            EXPECT_EQ(result.end, LoopResult::End::Done);
            EXPECT_EQ(sink.parts, Cut(input, 100));
            EXPECT_EQ(sink.opens.at(2), std::make_pair(std::uint64_t{2}, true));
        } else {
            EXPECT_EQ(result.end, LoopResult::End::GaveUp);
            EXPECT_EQ(result.parts, 1u);
        }
    }
}

// A set of fragments in memory, given one after the other; the opening of one can fail.
class PartsSource final : public Source {
  public:
    explicit PartsSource(std::vector<std::string> parts) : parts_(std::move(parts)) {}
    std::optional<std::uint64_t> Size() const override { return std::nullopt; }
    IoResult Read(unsigned char* buffer, std::size_t count) override {
        const std::string& part = parts_.at(index_);
        const std::size_t n = std::min(count, part.size() - at_);
        std::memcpy(buffer, part.data() + at_, n);
        at_ += n;
        return {n, 0};
    }
    std::uint64_t Part() const override { return index_ + 1; }
    NextPart OpenNextPart(int& error) override {
        if (index_ + 1 == parts_.size()) return NextPart::NoMore;
        if (index_ + 1 == failOpening && failures-- > 0) {
            error = ENOENT;
            return NextPart::Failed;
        }
        ++index_;
        at_ = 0;
        return NextPart::Opened;
    }
    std::size_t failOpening = 0; // index of the part whose opening fails
    int failures = 0;

  private:
    std::vector<std::string> parts_;
    std::size_t index_ = 0;
    std::size_t at_ = 0;
};

class PartsPolicy final : public TransferPolicy {
  public:
    bool Continue() override { return true; }
    Decision ReadFailed(int) override { return Decision::End; }
    Decision WriteFailed(std::uint64_t part, int error) override {
        asked.push_back("write " + std::to_string(part) + " " + std::to_string(error));
        return onWrite;
    }
    Decision OpenFailed(std::uint64_t, const OpenFailure&, bool&) override { return Decision::End; }
    Decision CloseFailed(std::uint64_t, int) override { return Decision::End; }
    Decision PartFailed(std::uint64_t part, int error) override {
        asked.push_back("part " + std::to_string(part) + " " + std::to_string(error));
        return retries-- > 0 ? Decision::Retry : Decision::End;
    }
    Decision onWrite = Decision::End;
    int retries = 0;
    std::vector<std::string> asked;
};

TEST(BlockLoop, ASourceInPartsIsJoinedWholeAndEachPartsEndIsSeen) {
    const std::vector<std::string> fragments = {PatternBytes(100, 1), PatternBytes(64, 2), "",
                                                PatternBytes(1, 3), PatternBytes(130, 4)};
    for (const int failures : {0, 1, 2}) {
        SCOPED_TRACE(failures);
        PartsSource source(fragments);
        source.failOpening = 3;
        source.failures = failures;
        MemorySink sink;
        PartsPolicy policy;
        policy.retries = 1;
        RecordingWatcher watcher(false);
        Buffer buffer;
        BlockLoop loop(source, sink, policy, buffer.bytes.data(), buffer.bytes.size());
        loop.Watch(watcher);
        const LoopResult result = loop.Run({LoopSettings::NoCut, 0, 64});
        std::string whole;
        for (const std::string& f : fragments)
            whole += f;
        if (failures < 2) {
            EXPECT_EQ(result.end, LoopResult::End::Done);
            EXPECT_EQ(sink.parts, std::vector<std::string>{whole});
            EXPECT_EQ(watcher.ended,
                      (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, whole.size()}}));
        } else {
            EXPECT_EQ(result.end, LoopResult::End::GaveUp);
            EXPECT_EQ(result.moved, 164u) << "the first three fragments, and nothing after";
        }
        EXPECT_EQ(policy.asked.size(), static_cast<std::size_t>(failures));
    }
}

// A disk that takes `room` bytes: the write that meets its end stores what fits and fails.
class FillingSink final : public Sink {
  public:
    explicit FillingSink(std::size_t room) : room_(room) {}
    OpenFailure Open(std::uint64_t, bool) override {
        parts.emplace_back();
        return {};
    }
    IoResult Write(const unsigned char* bytes, std::size_t count) override {
        const std::size_t n = std::min(count, room_ - parts.back().size());
        parts.back().append(reinterpret_cast<const char*>(bytes), n);
        return {n, n < count ? ENOSPC : 0};
    }
    int Close() override { return 0; }
    std::vector<std::string> parts;

  private:
    std::size_t room_;
};

TEST(BlockLoop, AFullPartGoesOnInTheNextOneWhenThePolicySaysSo) {
    const std::string input = PatternBytes(1000);
    for (const std::size_t room : {std::size_t{300}, std::size_t{64}, std::size_t{1}}) {
        SCOPED_TRACE(room);
        MemorySource source(input);
        FillingSink sink(room);
        PartsPolicy policy;
        policy.onWrite = TransferPolicy::Decision::NextPart;
        RecordingWatcher watcher(true);
        Buffer buffer;
        BlockLoop loop(source, sink, policy, buffer.bytes.data(), buffer.bytes.size());
        loop.Watch(watcher);
        const LoopResult result = loop.Run({LoopSettings::NoCut, 0, 100});
        EXPECT_EQ(result.end, LoopResult::End::Done);
        EXPECT_EQ(sink.parts, Cut(input, room));
        ASSERT_EQ(watcher.ended.size(), sink.parts.size());
        for (std::size_t i = 0; i < sink.parts.size(); ++i) {
            EXPECT_EQ(watcher.ended[i].second, sink.parts[i].size());
            EXPECT_EQ(watcher.seen[i + 1], sink.parts[i]) << "bytes told for the wrong part";
        }
    }
}

TEST(ChecksumWatcher, GivesThePairOfTheWholeFragmentWhateverLengthsItsChunksHave) {
    const std::string fragment = PatternBytes(1001, 9);
    const auto* bytes = reinterpret_cast<const unsigned char*>(fragment.data());
    FragmentSum whole;
    UpdateFragmentSum(bytes, fragment.size(), whole);
    for (const std::vector<std::size_t>& chunks : {std::vector<std::size_t>{1001},
                                                   {1, 1, 1, 998},
                                                   {3, 2, 996},
                                                   {2, 1, 1, 5, 992},
                                                   {1, 2, 1, 1, 1, 995}}) {
        FragmentSumList pairs;
        ChecksumWatcher watcher(ChecksumWatcher::Fragments::OfTheSink, pairs, nullptr);
        std::size_t at = 0;
        for (const std::size_t n : chunks) {
            watcher.Bytes(bytes + at, n, 1);
            at += n;
        }
        ASSERT_EQ(at, fragment.size());
        watcher.SourcePartEnded(1, at); // not its kind of fragment: nothing ends
        EXPECT_EQ(pairs.Count(), 0u);
        watcher.PartEnded(1, at);
        ASSERT_EQ(pairs.Count(), 1u);
        EXPECT_EQ(pairs.Pairs()[0], whole) << "chunks starting " << chunks[0];
    }
}

// Parts as files in a folder, for the kernel's copy.
class FileSink final : public Sink {
  public:
    explicit FileSink(std::filesystem::path folder) : folder_(std::move(folder)) {}
    OpenFailure Open(std::uint64_t number, bool) override {
        fd_.reset(::open((folder_ / std::to_string(number)).c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        return fd_.valid() ? OpenFailure{} : OpenFailure{OpenFailure::Kind::Error, errno};
    }
    IoResult Write(const unsigned char* bytes, std::size_t count) override {
        ++buffered;
        return WriteAll(fd_.get(), bytes, count);
    }
    int KernelFd() const override { return fd_.get(); }
    int Close() override { return fd_.Close(); }
    int buffered = 0;

  private:
    std::filesystem::path folder_;
    UniqueFd fd_;
};

class BlockLoopFiles : public JobFixture {};

TEST_F(BlockLoopFiles, TheKernelCopiesAFileIntoPartsWhenNoWatcherWantsTheBytes) {
    const std::string input = PatternBytes(300000, 7);
    WriteFile(dir / "in", input);
    std::filesystem::create_directory(dir / "out");
    std::atomic<int> mirror{-1};
    FileSource source(OpenForReading((dir / "in").string()), mirror);
    EXPECT_EQ(mirror.load(), source.Fd());
    FileSink sink(dir / "out");
    CountingPolicy policy;
    Buffer buffer;
    const LoopResult result =
        BlockLoop(source, sink, policy, buffer.bytes.data(), buffer.bytes.size())
            .Run({100000, 65536, 4096});
    EXPECT_EQ(result.end, LoopResult::End::Done);
    EXPECT_EQ(result.parts, 3u);
    EXPECT_EQ(sink.buffered, 0) << "every chunk should have gone through the kernel";
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(ReadFile(dir / "out" / std::to_string(n)),
                  input.substr((n - 1) * 100000, 100000));
    source.Close();
    EXPECT_EQ(mirror.load(), -1);
}

TEST_F(BlockLoopFiles, WhereTheKernelRefusesTheBytesGoThroughTheBuffer) {
    // The kernel copies into no pipe: the sink's descriptor is one, and the loop must notice.
    const std::string input = PatternBytes(20000, 3);
    WriteFile(dir / "in", input);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
    class PipeSink final : public Sink {
      public:
        explicit PipeSink(int fd) : fd_(fd) {}
        OpenFailure Open(std::uint64_t, bool) override { return {}; }
        IoResult Write(const unsigned char* b, std::size_t n) override {
            return WriteAll(fd_, b, n);
        }
        int KernelFd() const override { return fd_; }
        int Close() override { return 0; }

      private:
        int fd_;
    } sink(writeEnd.get());
    std::atomic<int> mirror{-1};
    FileSource source(OpenForReading((dir / "in").string()), mirror);
    CountingPolicy policy;
    Buffer buffer;
    const LoopResult result =
        BlockLoop(source, sink, policy, buffer.bytes.data(), buffer.bytes.size())
            .Run({LoopSettings::NoCut, 65536, 4096});
    EXPECT_EQ(result.end, LoopResult::End::Done);
    EXPECT_FALSE(source.CanCopy());
    std::string got(input.size() + 1, '\0');
    const ssize_t n = ::read(readEnd.get(), got.data(), got.size());
    ASSERT_EQ(n, static_cast<ssize_t>(input.size()));
    got.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(got, input);
}

struct JoinCase {
    bool kernel;
    std::size_t block;
};

class BlockLoopJoin : public JobFixture, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(BlockLoopJoin, JoinsFragmentsFromAFolderIntoATargetWhateverTheirLengths) {
    const JoinCase c = GetParam();
    // Empty, shorter than a block, on a block's edge, past it, and one that grows once opened.
    const std::vector<std::size_t> lengths = {0, 1000, 65536, 65537, 3};
    std::string whole;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const std::string bytes = PatternBytes(lengths[i], static_cast<unsigned>(i + 1));
        WriteFile(dir / ("f." + std::to_string(i + 1)), bytes);
        whole += bytes;
    }
    const std::string grown = PatternBytes(70000, 99);
    whole += grown;
    const UniqueFd folder = OpenFolderForLookups(dir.string());
    std::atomic<int> input{-1}, output{-1};
    FragmentsSource source(
        lengths.size(),
        [&](std::uint64_t n, struct stat& info, int& error) {
            UniqueFd fd = OpenRegularAt(folder.get(), "f." + std::to_string(n), &info);
            error = errno;
            if (fd.valid() && n == lengths.size()) {
                std::ofstream(dir / ("f." + std::to_string(n)), std::ios::app) << grown;
            }
            return fd;
        },
        input, c.block);
    source.AllowKernelCopy(c.kernel);
    TargetSink sink(folder.get(), "joined", dir.string(), output);
    CountingPolicy policy;
    RecordingWatcher watcher(!c.kernel);
    struct PartLengths final : Watcher {
        void SourcePartEnded(std::uint64_t part, std::uint64_t length) override {
            ended.push_back({part, length});
        }
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ended;
    } parts;
    std::vector<unsigned char> buffer(1 << 20);
    BlockLoop loop(source, sink, policy, buffer.data(), buffer.size());
    loop.Watch(parts);
    if (!c.kernel) loop.Watch(watcher);
    const LoopResult result = loop.Run({LoopSettings::NoCut, c.block, c.block, false});
    EXPECT_EQ(result.end, LoopResult::End::Done);
    EXPECT_EQ(output.load(), sink.KernelFd()) << "the target stays open for the caller";
    EXPECT_EQ(sink.Close(), 0);
    EXPECT_EQ(ReadFile(dir / "joined"), whole);
    ASSERT_EQ(parts.ended.size(), lengths.size());
    for (std::size_t i = 0; i < lengths.size(); ++i)
        EXPECT_EQ(parts.ended[i].second,
                  i + 1 == lengths.size() ? lengths[i] + grown.size() : lengths[i]);
    if (!c.kernel) {
        EXPECT_EQ(watcher.seen[1], whole);
    }
    EXPECT_GE(input.load(), 0) << "the last fragment is shown open until the source closes";
    source.Close();
    EXPECT_EQ(input.load(), -1);
}

INSTANTIATE_TEST_SUITE_P(Ways, BlockLoopJoin,
                         ::testing::Values(JoinCase{true, 65536}, JoinCase{false, 65536},
                                           JoinCase{true, 4096}, JoinCase{false, 262144}));

} // namespace
} // namespace ravelin::test
