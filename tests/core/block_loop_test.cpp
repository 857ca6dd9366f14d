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
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace ravelin::test {
namespace {

// Bytes in memory; read failures can be planted before given reads, and reads can come short
// as a pipe's do.
class MemorySource final : public Source {
  public:
    // Read numbers count from 1 and include the reads that fail. A planted failure returns before
    // at_ moves, so the retry, which is the next number, gets the very bytes the failed read would
    // have given.
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
    std::optional<std::uint64_t> Size() const override { return bytes_.size(); }
    IoResult Read(unsigned char* buffer, std::size_t count) override {
        ++reads;
        // The failure carries zero bytes and its error code, which keeps it apart from the end of
        // the source, told as zero bytes with no error.
        if (auto fault = failReads.find(reads); fault != failReads.end()) return {0, fault->second};
        // Once everything is handed out the remainder is 0, so a read at the end copies nothing
        // and returns {0, 0}. A read for 64 bytes with 40 left gives 40.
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
    // Parts are numbered from 1. The call is recorded before anything is decided, so a refused
    // opening and its retry both show in opens.
    OpenFailure Open(std::uint64_t number, bool replace) override {
        opens.push_back({number, replace});
        // This comes before the open_ check and the resize: a refused opening leaves no part open
        // and adds no entry to parts.
        if (number == occupiedPart && !replace) return {OpenFailure::Kind::HasData, EEXIST};
        EXPECT_FALSE(open_) << "part " << number << " opened while another is open";
        open_ = true;
        // Growing to the part's number creates the parts in order, which lets Write append to
        // parts.back() as the open one.
        if (parts.size() < number) parts.resize(number);
        return {};
    }
    IoResult Write(const unsigned char* bytes, std::size_t count) override {
        EXPECT_TRUE(open_) << "a write with no part open";
        // Counted before the comparison below, so the first write is number 1 and a failWrite left
        // at 0 never matches.
        ++writes;
        std::size_t n = count;
        int error = 0;
        if (writes == failWrite) {
            // A failing write still reports the bytes it stored along with the error, and those
            // bytes stay in the part. The loop has to skip them on a retry, or they would appear
            // twice in parts.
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
    // The part whose opening finds data in the way. Part numbers start at 1, so 0 means none is
    // occupied.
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
    // Checks are counted from 1 and exactly one of them answers no. With stopAtCheck at -1 the
    // count never meets it and the loop runs to its end.
    bool Continue() override { return ++checks != stopAtCheck; }
    Decision ReadFailed(int error) override {
        asked.push_back("read " + std::to_string(error));
        // The comparison uses the value before the decrement: with retries at 1 the first failure
        // is tried again and the second ends the run. Reads, writes and openings draw on the same
        // count.
        return retries-- > 0 ? Decision::Retry : Decision::End;
    }
    Decision WriteFailed(std::uint64_t part, int error) override {
        asked.push_back("write " + std::to_string(part) + " " + std::to_string(error));
        return retries-- > 0 ? Decision::Retry : Decision::End;
    }
    Decision OpenFailed(std::uint64_t part, const OpenFailure& failure, bool& replace) override {
        asked.push_back("open " + std::to_string(part));
        // Set whatever the decision will be. In the case with no retries left the policy says
        // replace and End together, and the loop must heed the End.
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
    // The flag is the answer given to the loop when it asks whether this watcher wants the bytes
    // themselves. The ends of parts and the progress are recorded with either value.
    explicit RecordingWatcher(bool wants) : wants_(wants) {}
    bool WantsBytes() const override { return wants_; }
    // Bytes are appended under their part's number, so a chunk told twice, told out of order or
    // told for the wrong part makes the comparison with the expected part fail.
    void Bytes(const unsigned char* bytes, std::size_t count, std::uint64_t part) override {
        seen[part].append(reinterpret_cast<const char*>(bytes), count);
    }
    void Moved(std::uint64_t moved, std::uint64_t) override {
        // Progress may stand still but must not go back, even when a write is retried or a part is
        // made anew.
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

// The room given to the loop. The cases that use it ask for blocks of at most 4096 bytes, so a
// block fits; a case with larger blocks needs a buffer of its own.
struct Buffer {
    // Parentheses are needed around 4096: in braces it would be read as a single element and not
    // as the number of elements.
    std::vector<unsigned char> bytes = std::vector<unsigned char>(4096);
};

// Runs the real loop over a buffer of its own, of the room most cases use.
LoopResult RunLoop(Source& source, Sink& sink, TransferPolicy& policy,
                   const LoopSettings& settings) {
    // The buffer lives until Run returns, as the loop is given a bare pointer and a length. No
    // watcher is attached on this path; cases that need one build the loop themselves.
    Buffer buffer;
    return BlockLoop(source, sink, policy, buffer.bytes.data(), buffer.bytes.size()).Run(settings);
}

// The parts a cut of `input` into pieces of `length` must give.
std::vector<std::string> Cut(const std::string& input, std::size_t length) {
    // The last piece is whatever is left, as substr stops at the end: 1000 bytes by 300 give 300,
    // 300, 300 and 100. An exact multiple gives no empty piece, and an empty input gives no piece
    // at all.
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < input.size(); at += length)
        parts.push_back(input.substr(at, length));
    return parts;
}

// The input's length, the length at which parts are cut, and the length of one block.
struct CutCase {
    std::size_t size, part, block;
};

class BlockLoopCut : public ::testing::TestWithParam<CutCase> {};

// The same input is checked from both sides: what the sink stored and what the watcher was told
// must each match a plain cut of the string, with every part closed once.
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
    // The first value is the length of a part and the third that of a block, which is why the
    // case's fields are not passed in the order they are declared.
    const LoopResult result = loop.Run({c.part, 0, c.block});

    const std::vector<std::string> expected = Cut(input, c.part);
    EXPECT_EQ(result.end, LoopResult::End::Done);
    EXPECT_EQ(result.moved, input.size());
    EXPECT_EQ(result.parts, expected.size());
    EXPECT_EQ(sink.parts, expected);
    // Comparing the count with the parts catches a last part left open as well as one closed
    // twice.
    EXPECT_EQ(sink.closes, static_cast<int>(expected.size()));
    ASSERT_EQ(watcher.ended.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Watchers get part numbers from 1 while the vectors count from 0, hence the i + 1. The
        // explicit 64-bit types make the pair the same type as the recorded one.
        EXPECT_EQ(watcher.ended[i],
                  std::make_pair(std::uint64_t{i + 1}, std::uint64_t{expected[i].size()}));
        EXPECT_EQ(watcher.seen[i + 1], expected[i]);
    }
    EXPECT_EQ(watcher.lastMoved, input.size());
    EXPECT_TRUE(policy.asked.empty());
}

// In the first case the second block of 64 is split into 36 bytes for part 1 and 28 for part 2. In
// the second, 1000 bytes by 64 make 15 full parts and one of 40. The last case makes four parts of
// 1024 and one of a single byte.
INSTANTIATE_TEST_SUITE_P(Sizes, BlockLoopCut,
                         ::testing::Values(CutCase{1000, 100, 64},   // parts span blocks
                                           CutCase{1000, 64, 100},   // blocks span parts
                                           CutCase{1024, 256, 256},  // every edge meets
                                           CutCase{1024, 256, 512},  // ends on a block's edge
                                           CutCase{1, 1024, 4096},   // one byte
                                           CutCase{4097, 1024, 4096} // a byte past a block
                                           ));

// With these settings a part is opened when there are bytes to put in it, so a source that ends at
// once leaves the sink untouched and still counts as Done.
TEST(BlockLoop, AnEmptySourceOpensNoPart) {
    MemorySource source("");
    MemorySink sink;
    CountingPolicy policy;
    const LoopResult result = RunLoop(source, sink, policy, {10, 0, 64});
    EXPECT_EQ(result.end, LoopResult::End::Done);
    EXPECT_EQ(result.parts, 0u);
    EXPECT_TRUE(sink.opens.empty());
}

// The third write covers bytes 128 to 191 and stores 17 of them before failing. The retry has to
// send the remaining 47, from byte 145 on; sending all 64 again would repeat 17 bytes and shift
// everything after them.
TEST(BlockLoop, AFailedWriteRetriedStoresOnlyTheBytesNotYetStored) {
    const std::string input = PatternBytes(1000);
    MemorySource source(input);
    MemorySink sink;
    sink.failWrite = 3;
    sink.storeBeforeFailing = 17;
    CountingPolicy policy;
    policy.retries = 1;
    const LoopResult result = RunLoop(source, sink, policy, {300, 0, 64});
    EXPECT_EQ(result.end, LoopResult::End::Done);
    EXPECT_EQ(sink.parts, Cut(input, 300));
    // One question for one failure: the retry is write number 4, which no longer matches
    // failWrite.
    EXPECT_EQ(policy.asked, std::vector<std::string>{"write 1 " + std::to_string(ENOSPC)});
}

// What the loop counts as moved and what lies in the sink differ here. The broken chunk's bytes
// are in the part, yet moved stays at the last chunk stored whole.
TEST(BlockLoop, GivingUpOnAWriteEndsWithTheBytesStoredCounted) {
    const std::string input = PatternBytes(1000);
    MemorySource source(input);
    MemorySink sink;
    sink.failWrite = 2;
    sink.storeBeforeFailing = 5;
    CountingPolicy policy;
    const LoopResult result = RunLoop(source, sink, policy, {300, 0, 64});
    EXPECT_EQ(result.end, LoopResult::End::GaveUp);
    EXPECT_EQ(result.moved, 64u); // the first block; the second's 5 bytes were not a whole chunk
    // 64 bytes of the first block and 5 of the second: giving up does not take back what was
    // stored.
    EXPECT_EQ(sink.parts.at(0), input.substr(0, 69));
    EXPECT_EQ(sink.closes, 0) << "a part left after giving up is not closed as complete";
}

// Both halves guard against taking a failed read, which returns zero bytes, for the end of the
// source. In the first the policy retries and nothing is missing; in the second it has no retries
// and the result must be GaveUp, not Done.
TEST(BlockLoop, AFailedReadIsNeverTheEndAndIsReadAgainFromTheSamePlace) {
    const std::string input = PatternBytes(500);
    MemorySource source(input);
    // The retry is read number 3, which has no failure planted, so one retry is enough.
    source.failReads = {{2, EIO}};
    MemorySink sink;
    CountingPolicy policy;
    policy.retries = 1;
    const LoopResult result = RunLoop(source, sink, policy, {200, 0, 64});
    EXPECT_EQ(result.end, LoopResult::End::Done);
    EXPECT_EQ(sink.parts, Cut(input, 200));
    EXPECT_EQ(policy.asked, std::vector<std::string>{"read " + std::to_string(EIO)});

    MemorySource failing(input);
    failing.failReads = {{3, EIO}};
    MemorySink kept;
    CountingPolicy givesUp;
    const LoopResult ended = RunLoop(failing, kept, givesUp, {200, 0, 64});
    EXPECT_EQ(ended.end, LoopResult::End::GaveUp);
    // Reads 1 and 2 gave 64 bytes each and were stored before read 3 failed.
    EXPECT_EQ(ended.moved, 128u);
}

// The second block is cut at the part's edge, so its first chunk is 36 bytes and the stop comes
// right after it, at 64 + 36 = 100. The block's other 28 bytes were read but are not stored.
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
    // The part has reached its full length of 100, but the stop is noticed before the loop closes
    // it. An unclosed part is also one whose end no watcher hears of.
    EXPECT_EQ(sink.closes, 0);
    EXPECT_TRUE(watcher.ended.empty());
}

// Both rounds meet data in the way of part 2 and both get replace set to true; the difference is
// the decision. One retry lets the opening go ahead, none ends the run with part 1 alone.
TEST(BlockLoop, APartInTheWayIsReplacedOnlyWhenThePolicySaysSo) {
    const std::string input = PatternBytes(300);
    for (const int retries : {1, 0}) {
        MemorySource source(input);
        MemorySink sink;
        sink.occupiedPart = 2;
        CountingPolicy policy;
        policy.retries = retries;
        const LoopResult result = RunLoop(source, sink, policy, {100, 0, 64});
        EXPECT_EQ(policy.asked, std::vector<std::string>{"open 2"});
        if (retries == 1) {
            EXPECT_EQ(result.end, LoopResult::End::Done);
            EXPECT_EQ(sink.parts, Cut(input, 100));
            // The openings are part 1, part 2 refused, and part 2 again with replace set, so the
            // third entry is the one that must carry the flag.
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
    // At least one fragment is needed, since Read looks up the current one with at(), which throws
    // on an empty set.
    explicit PartsSource(std::vector<std::string> parts) : parts_(std::move(parts)) {}
    // No total is given, so the loop has to find the end by asking for the next part until there
    // is none.
    std::optional<std::uint64_t> Size() const override { return std::nullopt; }
    // Zero bytes with no error here mean the end of the current fragment, not of the whole source;
    // what follows depends on OpenNextPart.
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
        // index_ + 1 is the position, from 0, of the fragment about to be opened. The failure
        // count is touched only for the chosen one, and index_ has not moved yet, so a retry asks
        // for the same fragment.
        if (index_ + 1 == failOpening && failures-- > 0) {
            error = ENOENT;
            return NextPart::Failed;
        }
        ++index_;
        at_ = 0;
        return NextPart::Opened;
    }
    // A position counted from 0, unlike the number Part() returns: 3 means the fourth fragment.
    // Left at 0 it fails nothing, as the first fragment is never opened through OpenNextPart.
    std::size_t failOpening = 0; // index of the part whose opening fails
    int failures = 0;

  private:
    std::vector<std::string> parts_;
    std::size_t index_ = 0;
    std::size_t at_ = 0;
};

// Ends on every failure except two: a full part gets the answer set in onWrite, and a fragment
// that will not open is tried again while retries last.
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

// The empty third fragment must not be taken for the end of the source. The fourth fails to open
// zero, one or two times against a single retry, so the first two rounds complete and the last
// gives up.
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
            // Fragments of the source are not parts of the sink: five go in, and the watchers hear
            // one end, at 100 + 64 + 0 + 1 + 130 = 295 bytes.
            EXPECT_EQ(watcher.ended,
                      (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, whole.size()}}));
        } else {
            EXPECT_EQ(result.end, LoopResult::End::GaveUp);
            // 100 + 64 + 0: the fourth fragment was asked for twice and never opened.
            EXPECT_EQ(result.moved, 164u) << "the first three fragments, and nothing after";
        }
        // Each failed opening is put to the policy once, also the last one, which it answers with
        // End.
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
        // A write that fits exactly succeeds, and the next one stores nothing and fails. A full
        // part therefore shows itself only when more bytes come.
        const std::size_t n = std::min(count, room_ - parts.back().size());
        parts.back().append(reinterpret_cast<const char*>(bytes), n);
        return {n, n < count ? ENOSPC : 0};
    }
    int Close() override { return 0; }
    std::vector<std::string> parts;

  private:
    std::size_t room_;
};

// With room for 300, three blocks of 100 fill a part exactly and the fourth write fails with
// nothing stored. With room for 64 a block is split after 64 bytes and its other 36 go on in the
// next part. With room for 1 the rest of one block is carried on through 99 more parts.
TEST(BlockLoop, AFullPartGoesOnInTheNextOneWhenThePolicySaysSo) {
    const std::string input = PatternBytes(1000);
    for (const std::size_t room : {std::size_t{300}, std::size_t{64}, std::size_t{1}}) {
        SCOPED_TRACE(room);
        MemorySource source(input);
        FillingSink sink(room);
        PartsPolicy policy;
        // With NoCut in the settings, this answer is the one thing that starts a new part.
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
            // A chunk split between parts must be told in pieces, each under the part that holds
            // it.
            EXPECT_EQ(watcher.seen[i + 1], sink.parts[i]) << "bytes told for the wrong part";
        }
    }
}

// Disks swapped in one drive: each opening takes the next room from `rooms` (the last one for
// every later opening), a write stores what fits and fails with ENOSPC, and a part can be
// discarded. Opens, closes and discards go into `log`, beside the policy's own entries.
class SwapSink final : public Sink {
  public:
    // The log is held by reference and shared with the policy, so the entries of both fall into
    // one sequence and show their order. It has to outlive the sink, and rooms needs at least one
    // entry.
    SwapSink(std::vector<std::size_t> rooms, std::vector<std::string>& log)
        : rooms_(std::move(rooms)), log_(log) {}
    OpenFailure Open(std::uint64_t number, bool) override {
        log_.push_back("open " + std::to_string(number));
        // Each opening uses up a room, also when the same part is opened again. With {150, 20,
        // 1000} part 1 gets 150, part 2 gets 20, and part 2 made anew gets 1000.
        room_ = rooms_.at(std::min(opens_++, rooms_.size() - 1));
        if (parts.size() < number) parts.resize(number);
        // An opening starts the part empty, so a part made anew keeps nothing of its first
        // attempt.
        parts[number - 1].clear();
        number_ = number;
        return {};
    }
    IoResult Write(const unsigned char* bytes, std::size_t count) override {
        std::string& part = parts.at(number_ - 1);
        const std::size_t n = std::min(count, room_ - part.size());
        part.append(reinterpret_cast<const char*>(bytes), n);
        return {n, n < count ? ENOSPC : 0};
    }
    int Close() override {
        log_.push_back("close " + std::to_string(number_));
        return 0;
    }
    bool Discard() override {
        // Logged before the refusal below, with the size held at that moment, so that a discard
        // that was asked for and refused is told apart from one never asked for.
        log_.push_back("discard " + std::to_string(number_) + " holding " +
                       std::to_string(parts.at(number_ - 1).size()));
        if (!discards) return false;
        parts.at(number_ - 1).clear();
        return true;
    }
    std::vector<std::string> parts;
    bool discards = true;

  private:
    std::vector<std::size_t> rooms_;
    std::vector<std::string>& log_;
    std::size_t opens_ = 0;
    std::size_t room_ = 0;
    std::uint64_t number_ = 0;
};

// A split across disks as the loop sees it: a full part goes on in the next, the rest of a
// block that does not fit a new part makes that part anew, and each part is made ready first.
class SwapPolicy final : public TransferPolicy {
  public:
    explicit SwapPolicy(std::vector<std::string>& log) : log_(log) {}
    bool Continue() override { return true; }
    Decision ReadFailed(int) override { return Decision::End; }
    Decision WriteFailed(std::uint64_t part, int) override {
        log_.push_back("full " + std::to_string(part));
        // The count goes down only for againPart, since the part is compared first. When it is
        // used up, that part too is answered with NextPart.
        return part == againPart && again-- > 0 ? Decision::PartAgain : Decision::NextPart;
    }
    Decision OpenFailed(std::uint64_t, const OpenFailure&, bool&) override { return Decision::End; }
    Decision CloseFailed(std::uint64_t, int) override { return Decision::End; }
    bool ReadyForPart(std::uint64_t part) override {
        log_.push_back("ready " + std::to_string(part));
        // Refusing here makes the loop give up before the part is opened. Part numbers start at 1,
        // so 0 refuses none.
        return part != refusedPart;
    }
    std::uint64_t againPart = 0; // the part whose first write is answered with PartAgain
    int again = 0;               // how many times
    std::uint64_t refusedPart = 0;

  private:
    std::vector<std::string>& log_;
};

// The policy hears of each part before it is opened, and of the next only once the full one
// is closed: a disk is asked for after the one before it is complete, never while it is open.
TEST(BlockLoop, EachPartIsMadeReadyBeforeItOpensAndOnlyOnceThePartBeforeIsClosed) {
    // Blocks are 64 bytes and each disk takes 100. The second block is split 36 and 28, which
    // leaves part 2 with 92 bytes after the third; the fourth block stores 8 there and carries its
    // last 50 to part 3.
    const std::string input = PatternBytes(250);
    for (const std::uint64_t refused : {std::uint64_t{0}, std::uint64_t{3}}) {
        SCOPED_TRACE(refused);
        std::vector<std::string> log;
        MemorySource source(input);
        SwapSink sink({100}, log);
        SwapPolicy policy(log);
        policy.refusedPart = refused;
        const LoopResult result = RunLoop(source, sink, policy, {LoopSettings::NoCut, 0, 64});
        // The steps both rounds share, up to the question about part 3. The refused round must end
        // exactly there, with no opening logged after it.
        std::vector<std::string> expected = {"ready 1", "open 1", "full 1",  "close 1", "ready 2",
                                             "open 2",  "full 2", "close 2", "ready 3"};
        if (refused == 0) {
            expected.insert(expected.end(), {"open 3", "close 3"});
            EXPECT_EQ(result.end, LoopResult::End::Done);
            EXPECT_EQ(sink.parts, Cut(input, 100));
        } else {
            EXPECT_EQ(result.end, LoopResult::End::GaveUp);
            EXPECT_EQ(result.parts, 2u);
            EXPECT_EQ(result.moved, 192u) << "three whole blocks; the fourth's 8 bytes are not";
        }
        EXPECT_EQ(log, expected);
    }
}

// With the first part opened at once, it is opened before anything is read, and an empty
// source still gives it, empty and closed, its end told to the watchers.
TEST(BlockLoop, TheFirstPartOpensBeforeTheFirstReadWhenTheSettingsSaySo) {
    // The same expectations hold for both sizes: one part, opened once and closed once. The empty
    // source is the one that would give no part at all without the setting.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1000}}) {
        SCOPED_TRACE(size);
        const std::string input = PatternBytes(size);
        MemorySource source(input);
        std::vector<std::string> log;
        // The room is larger than either input, so the part never fills and the write answers of
        // the policy do not come into play.
        SwapSink sink({4096}, log);
        // Notes how many reads the source had seen each time a part was about to be opened. A
        // single 0 proves that the one part was made ready before the first read.
        class ReadsAtReady final : public TransferPolicy {
          public:
            explicit ReadsAtReady(const MemorySource& source) : source_(source) {}
            bool Continue() override { return true; }
            Decision ReadFailed(int) override { return Decision::End; }
            Decision WriteFailed(std::uint64_t, int) override { return Decision::End; }
            Decision OpenFailed(std::uint64_t, const OpenFailure&, bool&) override {
                return Decision::End;
            }
            Decision CloseFailed(std::uint64_t, int) override { return Decision::End; }
            bool ReadyForPart(std::uint64_t) override {
                readsAtReady.push_back(source_.reads);
                return true;
            }
            std::vector<int> readsAtReady;

          private:
            const MemorySource& source_;
        } policy(source);
        RecordingWatcher watcher(true);
        Buffer buffer;
        BlockLoop loop(source, sink, policy, buffer.bytes.data(), buffer.bytes.size());
        loop.Watch(watcher);
        LoopSettings settings{LoopSettings::NoCut, 0, 64};
        settings.firstPartAtOnce = true;
        const LoopResult result = loop.Run(settings);
        EXPECT_EQ(result.end, LoopResult::End::Done);
        EXPECT_EQ(result.parts, 1u);
        EXPECT_EQ(policy.readsAtReady, std::vector<int>{0});
        EXPECT_EQ(sink.parts, std::vector<std::string>{input});
        // This policy does not write to the log, so only the sink's own entries appear, without
        // the ready lines of the cases that use SwapPolicy.
        EXPECT_EQ(log, (std::vector<std::string>{"open 1", "close 1"}));
        EXPECT_EQ(watcher.ended,
                  (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, input.size()}}));
    }
}

// Before each chunk the watchers hear how much was stored before it and in which part, the
// bytes of the chunks before it already told.
TEST(BlockLoop, EveryChunkIsAnnouncedBeforeItIsStored) {
    const std::string input = PatternBytes(300);
    MemorySource source(input);
    MemorySink sink;
    CountingPolicy policy;
    // Keeps two running counts, one from Bytes and one from Moved, and compares both with each
    // announcement. A chunk announced too early, before the one before it was told, would find
    // them behind.
    class Announced final : public Watcher {
      public:
        bool WantsBytes() const override { return true; }
        void Storing(std::uint64_t moved, std::uint64_t part) override {
            EXPECT_EQ(moved, seen) << "announced before the bytes before it were told";
            EXPECT_EQ(moved, lastMoved);
            // A block cut at a part's edge is announced once for each piece: the second block
            // gives {64, 1} for its 36 bytes and {100, 2} for the other 28.
            storing.push_back({moved, part});
        }
        void Bytes(const unsigned char*, std::size_t count, std::uint64_t) override {
            seen += count;
        }
        void Moved(std::uint64_t moved, std::uint64_t) override { lastMoved = moved; }
        std::vector<std::pair<std::uint64_t, std::uint64_t>> storing;
        std::uint64_t seen = 0, lastMoved = 0;
    } watcher;
    Buffer buffer;
    BlockLoop loop(source, sink, policy, buffer.bytes.data(), buffer.bytes.size());
    loop.Watch(watcher);
    EXPECT_EQ(loop.Run({100, 0, 64}).end, LoopResult::End::Done);
    // Blocks of 64 cut at the parts' edges at 100 and 200.
    EXPECT_EQ(watcher.storing,
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                  {0, 1}, {64, 1}, {100, 2}, {128, 2}, {192, 2}, {200, 3}, {256, 3}}));
}

// The rest of a block that does not fit the part it was carried to: that part is discarded
// and made ready and opened again, and the whole rest goes into it, its bytes told to the
// watchers once, for the part that keeps them.
TEST(BlockLoop, ARestThatDoesNotFitItsNewPartIsWrittenAgainIntoThatPartMadeAnew) {
    // Part 1 ends with 50 bytes of the second block, and the other 50 go to part 2, which stores
    // 20 and is full. Those 20 are discarded, and all 50 are written again once the part is
    // reopened, followed by the third block, which brings part 2 to 150.
    const std::string input = PatternBytes(300);
    for (const int again : {1, 2}) {
        SCOPED_TRACE(again);
        std::vector<std::string> log;
        MemorySource source(input);
        // Part 1 takes 150 bytes: the second block of 100 breaks after 50. The rest meets a
        // part of 20, twice when asked, and then one with room.
        SwapSink sink(again == 1 ? std::vector<std::size_t>{150, 20, 1000}
                                 : std::vector<std::size_t>{150, 20, 20, 1000},
                      log);
        SwapPolicy policy(log);
        policy.againPart = 2;
        policy.again = again;
        RecordingWatcher watcher(true);
        Buffer buffer;
        BlockLoop loop(source, sink, policy, buffer.bytes.data(), buffer.bytes.size());
        loop.Watch(watcher);
        const LoopResult result = loop.Run({LoopSettings::NoCut, 0, 100});
        EXPECT_EQ(result.end, LoopResult::End::Done);
        EXPECT_EQ(result.moved, 300u);
        // Part 2 counts once however often it was made anew.
        EXPECT_EQ(result.parts, 2u);
        EXPECT_EQ(sink.parts, Cut(input, 150));
        // Part 1 is closed and told before the trouble with part 2 begins, and must not be touched
        // by it.
        EXPECT_EQ(watcher.seen[1], input.substr(0, 150));
        EXPECT_EQ(watcher.seen[2], input.substr(150)) << "discarded bytes told, or told twice";
        EXPECT_EQ(watcher.ended,
                  (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 150}, {2, 150}}));
        // Made ready comes again before each new opening of part 2, as the disk for it may have to
        // be changed. Part 1 is closed once and part 2 only after its last attempt.
        std::vector<std::string> expected = {"ready 1", "open 1",  "full 1",
                                             "close 1", "ready 2", "open 2"};
        for (int n = 0; n < again; ++n)
            expected.insert(expected.end(),
                            {"full 2", "discard 2 holding 20", "ready 2", "open 2"});
        expected.push_back("close 2");
        EXPECT_EQ(log, expected);
    }
}

// A part that holds bytes of earlier chunks, or a sink that cannot discard, cannot be made
// anew: the loop gives up and leaves the part as it is.
TEST(BlockLoop, APartThatCannotBeMadeAnewEndsTheLoop) {
    // In the first round part 1 fills at 150 with the first block's 100 bytes already in it, and
    // those can't be written again from the buffer. In the second, part 2 holds nothing but 20
    // bytes of the rest, but the sink refuses to discard them.
    const std::string input = PatternBytes(300);
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "bytes of an earlier chunk" : "no discarding");
        std::vector<std::string> log;
        MemorySource source(input);
        SwapSink sink({150, 20}, log);
        // Set for both rounds, yet the first expects no discard line in the log: with an earlier
        // chunk in the part the loop must not even ask.
        sink.discards = false;
        SwapPolicy policy(log);
        policy.againPart = earlier ? 1 : 2;
        policy.again = 1;
        RecordingWatcher watcher(true);
        Buffer buffer;
        BlockLoop loop(source, sink, policy, buffer.bytes.data(), buffer.bytes.size());
        loop.Watch(watcher);
        const LoopResult result = loop.Run({LoopSettings::NoCut, 0, 100});
        EXPECT_EQ(result.end, LoopResult::End::GaveUp);
        std::vector<std::string> expected = {"ready 1", "open 1", "full 1"};
        if (!earlier)
            expected.insert(expected.end(),
                            {"close 1", "ready 2", "open 2", "full 2", "discard 2 holding 20"});
        EXPECT_EQ(log, expected);
        // What was stored stays: part 1 with its 150 bytes, or part 2 with the 20 that did fit.
        EXPECT_EQ(sink.parts.back().size(), earlier ? 150u : 20u);
        // In the second round the one end told is that of part 1, which was closed before part 2
        // was opened. The part given up on is not told as ended.
        EXPECT_EQ(watcher.ended.size(), earlier ? 0u : 1u);
    }
}

// The sum of the whole fragment taken in one call is the measure. The chunk lists put their
// borders at odd and even offsets, such as 2, 3, 4 and 9 for {2, 1, 1, 5, 992}, so the watcher has
// to carry its state correctly from one chunk to the next.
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
        // Guards the lists themselves: each must add up to 1001, or the comparison below would say
        // nothing about the watcher.
        ASSERT_EQ(at, fragment.size());
        watcher.SourcePartEnded(1, at); // not its kind of fragment: nothing ends
        EXPECT_EQ(pairs.Count(), 0u);
        // With OfTheSink, the end of a sink's part is what adds the finished pair to the list.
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
        // O_EXCL makes an existing file an error instead of overwriting it, so a part opened a
        // second time would fail the case.
        fd_.reset(::open((folder_ / std::to_string(number)).c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        return fd_.valid() ? OpenFailure{} : OpenFailure{OpenFailure::Kind::Error, errno};
    }
    // Reached only when the bytes pass through the loop's buffer. The count is how a case can tell
    // that way from the kernel's copy, as the files come out the same.
    IoResult Write(const unsigned char* bytes, std::size_t count) override {
        ++buffered;
        return WriteAll(fd_.get(), bytes, count);
    }
    // Gives the loop a descriptor to copy into directly.
    int KernelFd() const override { return fd_.get(); }
    int Close() override { return fd_.Close(); }
    int buffered = 0;

  private:
    std::filesystem::path folder_;
    UniqueFd fd_;
};

class BlockLoopFiles : public JobFixture {};

// No watcher is attached, so nothing needs to see the bytes in memory. The kernel's copy must
// still respect the cut: three files of 100000 bytes, though 65536 does not divide that length.
TEST_F(BlockLoopFiles, TheKernelCopiesAFileIntoPartsWhenNoWatcherWantsTheBytes) {
    const std::string input = PatternBytes(300000, 7);
    WriteFile(dir / "in", input);
    std::filesystem::create_directory(dir / "out");
    std::atomic<int> mirror{-1};
    FileSource source(OpenForReading((dir / "in").string()), mirror);
    // The mirror shows the source's descriptor while it is open and goes back to -1 when it is
    // closed.
    EXPECT_EQ(mirror.load(), source.Fd());
    FileSink sink(dir / "out");
    CountingPolicy policy;
    const LoopResult result = RunLoop(source, sink, policy, {100000, 65536, 4096});
    EXPECT_EQ(result.end, LoopResult::End::Done);
    EXPECT_EQ(result.parts, 3u);
    EXPECT_EQ(sink.buffered, 0) << "every chunk should have gone through the kernel";
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(ReadFile(dir / "out" / std::to_string(n)),
                  input.substr((n - 1) * 100000, 100000));
    source.Close();
    EXPECT_EQ(mirror.load(), -1);
}

// Cut at the size the file had when the source was made: what the file grew by is never read,
// and a file that came short of that size is a failure told to the policy, not its end.
TEST_F(BlockLoopFiles, ASourceCutAtItsStartSizeReadsNoMoreAndCallsAShortFileAFailure) {
    const std::string input = PatternBytes(10000, 5);
    WriteFile(dir / "in", input);
    std::atomic<int> mirror{-1};
    {
        // The size is fixed here, at 10000, before the file grows.
        FileSource source(OpenForReading((dir / "in").string()), mirror,
                          FileSource::Extent::AsAtStart);
        EXPECT_FALSE(source.CanCopy()) << "the kernel would copy past the cut";
        // The temporary stream is closed at the end of this statement, so the five added bytes are
        // in the file before the loop starts to read.
        std::ofstream(dir / "in", std::ios::app) << "grown";
        MemorySink sink;
        CountingPolicy policy;
        const LoopResult result = RunLoop(source, sink, policy, {LoopSettings::NoCut, 65536, 4096});
        EXPECT_EQ(result.end, LoopResult::End::Done);
        EXPECT_EQ(sink.parts, std::vector<std::string>{input});
        // Growth is no failure: the source ends at its cut without asking the policy anything.
        EXPECT_TRUE(policy.asked.empty());
    }
    // This source starts from the grown file, so its cut lies at 10005 bytes.
    FileSource source(OpenForReading((dir / "in").string()), mirror, FileSource::Extent::AsAtStart);
    // Shortened after the size was taken. The first read of 4096 is whole; the second finds 904
    // bytes where a full block is due, which is told as CameShort and adds nothing to moved or to
    // the offset.
    std::filesystem::resize_file(dir / "in", 5000);
    MemorySink sink;
    CountingPolicy policy;
    const LoopResult result = RunLoop(source, sink, policy, {LoopSettings::NoCut, 0, 4096});
    EXPECT_EQ(result.end, LoopResult::End::GaveUp);
    EXPECT_EQ(result.moved, 4096u);
    EXPECT_EQ(policy.asked,
              std::vector<std::string>{"read " + std::to_string(FileSource::CameShort)});
    EXPECT_EQ(source.Offset(), 4096u) << "the short read counted nothing";
}

// Into a socket the kernel copies nothing (copy_file_range takes files, splice is used for
// pipes only): the loop must notice and send the bytes through the buffer. Into a pipe it
// copies them itself.
TEST_F(BlockLoopFiles, WhereTheKernelRefusesTheBytesGoThroughTheBuffer) {
    // Nothing reads the other end until the loop has returned, so the whole input has to fit in
    // the buffer of the pipe or the socket. Keep that in mind before making it longer.
    const std::string input = PatternBytes(20000, 3);
    WriteFile(dir / "in", input);
    // Takes a descriptor it does not own: Close leaves it open, and the case closes it through
    // writeEnd once the loop is done.
    class FdSink final : public Sink {
      public:
        explicit FdSink(int fd) : fd_(fd) {}
        OpenFailure Open(std::uint64_t, bool) override { return {}; }
        IoResult Write(const unsigned char* b, std::size_t n) override {
            return WriteAll(fd_, b, n);
        }
        int KernelFd() const override { return fd_; }
        int Close() override { return 0; }

      private:
        int fd_;
    };
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "socket");
        int ends[2];
        ASSERT_EQ(pipe ? ::pipe2(ends, O_CLOEXEC | O_NONBLOCK)
                       : ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends),
                  0);
        UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
        FdSink sink(writeEnd.get());
        std::atomic<int> mirror{-1};
        FileSource source(OpenForReading((dir / "in").string()), mirror);
        CountingPolicy policy;
        const LoopResult result = RunLoop(source, sink, policy, {LoopSettings::NoCut, 65536, 4096});
        EXPECT_EQ(result.end, LoopResult::End::Done);
        // A refusal is remembered by the source, which no longer offers to copy after the socket's
        // round; after the pipe's round it still does.
        EXPECT_EQ(source.CanCopy(), pipe);
        // The reading below ends when read returns 0, which needs the last writing end closed.
        // Left open, the socket would make read wait for more.
        writeEnd.reset();
        // One byte longer than the input, so that a byte too many would be read and make the
        // comparison fail instead of going unseen.
        std::string got(input.size() + 1, '\0');
        std::size_t have = 0;
        for (ssize_t n; (n = ::read(readEnd.get(), got.data() + have, got.size() - have)) > 0;)
            have += static_cast<std::size_t>(n);
        got.resize(have);
        EXPECT_EQ(got, input);
    }
}

// Whether the source may let the kernel copy, and the length used for the chunks and blocks of
// that run.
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
        // Each fragment gets a seed of its own, so fragments joined in the wrong order or joined
        // twice can't pass as equal.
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
            // Fragments are found by name relative to the open folder and numbered from 1,
            // matching the files written above.
            UniqueFd fd = OpenRegularAt(folder.get(), "f." + std::to_string(n), &info);
            // Taken right after the opening, before the append below can change errno.
            error = errno;
            // The last fragment grows from 3 to 70003 bytes after it was opened, so a size taken
            // at the opening is too small. The join must read on to the real end.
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
    // Hears the ends of the source's fragments, not of the sink's parts: there are five of the
    // former and one target. It is attached in every case, beside the kernel's copy too.
    struct PartLengths final : Watcher {
        void SourcePartEnded(std::uint64_t part, std::uint64_t length) override {
            ended.push_back({part, length});
        }
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ended;
    } parts;
    // A buffer of its own, as blocks here reach 262144 bytes and the usual one holds 4096.
    std::vector<unsigned char> buffer(1 << 20);
    BlockLoop loop(source, sink, policy, buffer.data(), buffer.size());
    loop.Watch(parts);
    // The watcher that wants the bytes is attached only where the kernel may not copy, since bytes
    // copied by the kernel never pass through memory for it to see.
    if (!c.kernel) loop.Watch(watcher);
    // With false as the fourth setting the loop returns with the target still open. The cases
    // above that leave it out expect the loop to close the last part itself.
    const LoopResult result = loop.Run({LoopSettings::NoCut, c.block, c.block, false});
    EXPECT_EQ(result.end, LoopResult::End::Done);
    EXPECT_EQ(output.load(), sink.KernelFd()) << "the target stays open for the caller";
    // Closing falls to the caller here, and comes before the file is read back.
    EXPECT_EQ(sink.Close(), 0);
    EXPECT_EQ(ReadFile(dir / "joined"), whole);
    // The empty first fragment counts too, with an end told at length 0.
    ASSERT_EQ(parts.ended.size(), lengths.size());
    for (std::size_t i = 0; i < lengths.size(); ++i)
        EXPECT_EQ(parts.ended[i].second,
                  i + 1 == lengths.size() ? lengths[i] + grown.size() : lengths[i]);
    if (!c.kernel) {
        // The joined target is a single part, so all the bytes are recorded under number 1
        // whichever fragment they came from.
        EXPECT_EQ(watcher.seen[1], whole);
    }
    EXPECT_GE(input.load(), 0) << "the last fragment is shown open until the source closes";
    source.Close();
    EXPECT_EQ(input.load(), -1);
}

// Both ways run with blocks of 65536, the exact length of the third fragment. The kernel's way is
// also tried with small chunks, and the buffer's with a block longer than any fragment, even the
// grown one of 70003 bytes.
INSTANTIATE_TEST_SUITE_P(Ways, BlockLoopJoin,
                         ::testing::Values(JoinCase{true, 65536}, JoinCase{false, 65536},
                                           JoinCase{true, 4096}, JoinCase{false, 262144}));

} // namespace
} // namespace ravelin::test
