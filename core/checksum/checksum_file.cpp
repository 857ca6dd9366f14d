// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/checksum/checksum_file.h"

#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/output_open.h"
#include "core/platform/file_calls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace ravelin {

namespace {
// Writes and reads the binary file of checksum pairs and turns result codes into user texts. Both
// writers end in WriteControlSumFileAt, which builds all the bytes in memory and removes its own
// file if writing fails. Both readers open a regular file and hand it to ReadOpened, which checks
// the magic, the length and the pair limit before it fills the list in chunks. The order of these
// texts must follow the values of ChecksumFileResult, which index them.
const char* const ErrorTexts[] = {
    "Нулевая ошибка",      "Ошибка открытия файла", "Ошибка записи в файл",
    "Ошибка чтения файла", "Неверный формат файла", "Ошибка распределения памяти",
};

constexpr std::size_t MagicSize = 9;
constexpr char Magic[MagicSize] = {'T', 'A', 'L', 'L', 'I', 'E', 'S', 0, 0};

// Lowest byte first on any machine: 29 is stored as 1D 00 00 00.
void PutLittleEndian(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Each byte is widened before its shift, since a promoted int shifted by 24 could reach the sign
// bit.
std::uint32_t GetLittleEndian(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
} // namespace

const char* ChecksumFileErrorText(ChecksumFileResult result) {
    return ErrorTexts[static_cast<int>(result)];
}

ChecksumFileResult WriteControlSumFile(const FragmentSumList& list, const std::string& path) {
    return WriteControlSumFileAt(list, platform::WorkingFolder(), path);
}

ChecksumFileResult WriteControlSumFileAt(const FragmentSumList& list, platform::NativeHandle folder,
                                         const std::string& name) {
    UniqueFd file = MakeNewFile(folder, name);
    if (!file.valid()) return ChecksumFileResult::NotOpened;
    // The whole file is built first and written at once: a split of many small fragments
    // would otherwise pay one system call per pair.
    std::vector<unsigned char> bytes(Magic, Magic + MagicSize);
    bytes.reserve(MagicSize + 8 * list.Count() + 4);
    for (const FragmentSum& pair : list.Pairs()) {
        PutLittleEndian(bytes, pair.xorWord);
        PutLittleEndian(bytes, pair.diffSum);
    }
    PutLittleEndian(bytes, static_cast<std::uint32_t>(bytes.size() + 4));
    const bool written = WriteAll(file.get(), bytes.data(), bytes.size()).bytes == bytes.size();
    // Readable by others, as the umask has it, only once the whole file is in.
    if (written) GiveWrittenFileMode(file.get(), DefaultFileMode());
    // A failed close is where some file systems tell of a failed write.
    if (!written || file.Close() != 0) {
        file.reset();
        platform::RemoveAt(folder, name);
        return ChecksumFileResult::WriteFailed;
    }
    return ChecksumFileResult::Done;
}

namespace {
ChecksumFileResult ReadOpened(FragmentSumList& list, const UniqueFd& file,
                              std::uint64_t mostPairs) {
    // Cleared before any check, so that every early return leaves the list empty.
    list.Clear();
    if (!file.valid()) return ChecksumFileResult::NotOpened;
    // The filler differs from the magic, so a read that delivers nothing is refused by the
    // comparison below.
    unsigned char head[MagicSize] = {'0', '0', '0', '0', '0', '0', '0', 0, 0};
    ReadFullAt(file.get(), head, MagicSize, 0);
    const std::uint64_t length = FileLength(file.get());
    if (std::memcmp(head, Magic, 8) != 0) return ChecksumFileResult::WrongFormat;
    // The test against 13 comes first because the unsigned subtraction would wrap for shorter
    // files. A length of 29 leaves 16, two pairs; 30 leaves 17 and is refused.
    if (length < 13 || (length - 13) % 8 != 0) return ChecksumFileResult::WrongFormat;
    // The length and the stored length are checked before a single pair is read: a file of
    // gigabytes is refused in a moment, not after its whole length was taken into memory.
    unsigned char stored[4];
    if (ReadFullAt(file.get(), stored, 4, length - 4).bytes != 4 ||
        GetLittleEndian(stored) != length)
        return ChecksumFileResult::WrongFormat;
    std::uint64_t pairs = (length - 13) / 8;
    if (pairs > mostPairs) return ChecksumFileResult::WrongFormat;
    std::uint64_t offset = MagicSize;
    std::vector<unsigned char> chunk(8 * 8192);
    // At most 8192 pairs are held in the buffer at once: 20000 pairs are read as 8192, 8192 and
    // 3616.
    while (pairs > 0) {
        const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(pairs, 8192));
        if (ReadFullAt(file.get(), chunk.data(), 8 * now, offset).bytes != 8 * now) {
            // Earlier chunks may already have added pairs, and a partial list must not reach the
            // caller.
            list.Clear();
            return ChecksumFileResult::ReadFailed;
        }
        for (std::size_t i = 0; i < now; ++i)
            list.Add(GetLittleEndian(&chunk[8 * i]), GetLittleEndian(&chunk[8 * i + 4]));
        pairs -= now;
        offset += 8 * now;
    }
    return ChecksumFileResult::Done;
}

} // namespace

ChecksumFileResult ReadControlSumFile(FragmentSumList& list, const std::string& path,
                                      std::uint64_t mostPairs) {
    return ReadOpened(list, OpenRegularForReading(path), mostPairs);
}

ChecksumFileResult ReadControlSumFileAt(FragmentSumList& list, platform::NativeHandle folder,
                                        const std::string& name, std::uint64_t mostPairs) {
    return ReadOpened(list, OpenRegularAt(folder, name), mostPairs);
}

std::uint64_t MostStoredPairs(std::uint64_t fragmentsFound) {
    return fragmentsFound + FewMorePairs;
}

} // namespace ravelin
