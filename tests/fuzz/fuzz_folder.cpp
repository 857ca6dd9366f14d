// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/fuzz/fuzz_folder.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace ravelin::fuzz {

FuzzFolder::FuzzFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ravelin-fuzz-XXXXXX";
    // mkdtemp overwrites the six X's in place, so pattern must be writable and afterwards holds
    // the real folder name.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    path_ = pattern;
    folder_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) throw std::runtime_error("cannot open " + path_);
}

FuzzFolder::~FuzzFolder() {
    ::close(folder_);
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, since an exception
    // leaving a destructor would end the program.
    std::filesystem::remove_all(path_, ignored);
}

// Unlinking first lets O_EXCL succeed on a repeated name, and each call starts a new file.
void FuzzFolder::Put(const std::string& name, const std::uint8_t* data, std::size_t size) const {
    ::unlinkat(folder_, name.c_str(), 0);
    const int file = ::openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0) throw std::runtime_error("cannot make " + name);
    // write may take fewer bytes than asked, so the rest follows from done; at size 0 data is
    // never touched and may be null.
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(file, data + done, size - done);
        if (n <= 0) {
            ::close(file);
            throw std::runtime_error("cannot write " + name);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(file);
}

// A name that does not exist is no error, as the result is dropped.
void FuzzFolder::Remove(const std::string& name) const {
    ::unlinkat(folder_, name.c_str(), 0);
}

const FuzzFolder& Folder() {
    static const FuzzFolder folder;
    return folder;
}

} // namespace ravelin::fuzz
