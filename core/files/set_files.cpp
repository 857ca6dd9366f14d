// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/set_files.h"

#include "core/files/folder_listing.h"
#include "core/files/set_file_names.h"

#include "core/platform/file_calls.h"

#include <algorithm>
#include <iterator>
#include <sys/stat.h>

namespace ravelin {

namespace {

// The digits after "base.", or empty when `name` is no fragment name of the set.
std::string FragmentNumber(const std::string& name, const std::string& base) {
    // The name must hold the base, a dot and at least one character more. Without the length test,
    // "base." would give an empty tail, which all_of accepts.
    if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 ||
        name[base.size()] != '.')
        return {};
    const std::string tail = name.substr(base.size() + 1);
    return std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; })
               ? tail
               : std::string();
}

} // namespace

std::vector<std::string> FilesOfSet(platform::NativeHandle folder, const std::string& base) {
    std::vector<std::string> found;
    // Matched as whole names, so a set's lock and PAR2 files are not listed.
    const std::string own[] = {ChecksumFileName(base), ManifestFileName(base),
                               RecordFileName(base)};
    for (const std::string& name : ListFolder(folder).names)
        if (std::find(std::begin(own), std::end(own), name) != std::end(own) ||
            !FragmentNumber(name, base).empty())
            found.push_back(name);
    // Byte order, not number order: x.10 comes before x.2.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<int> FragmentWidthsOfSet(platform::NativeHandle folder, const std::string& base) {
    // A number with a leading zero was padded to its length; one without may be a padded
    // set's too once its numbers outgrow the padding, so it tells of another width only where
    // it is shorter than a padded one.
    std::vector<int> padded;
    std::vector<int> plain;
    for (const std::string& name : ListFolder(folder).names) {
        const std::string digits = FragmentNumber(name, base);
        if (digits.empty()) continue;
        const int length = static_cast<int>(digits.size());
        (digits.size() > 1 && digits[0] == '0' ? padded : plain).push_back(length);
    }
    // Fragments 01 to 100 give padded {2} and plain lengths 2 and 3; neither is below 2, so the
    // answer is {2}. A stray fragment 5 beside them has length 1 and makes it {1, 2}.
    std::vector<int> widths = padded;
    if (padded.empty()) {
        // With no padded number the shortest length stands for the set: 1 to 12 give {1}, not {1,
        // 2}.
        if (!plain.empty()) widths.push_back(*std::min_element(plain.begin(), plain.end()));
    } else {
        const int widest = *std::max_element(padded.begin(), padded.end());
        for (const int length : plain)
            if (length < widest) widths.push_back(length);
    }
    // Each fragment added its own length, and unique drops only neighbours that are equal, so the
    // sort must come first.
    std::sort(widths.begin(), widths.end());
    widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
    return widths;
}

NamedSet SetNamedBy(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // No dot, only a leading dot, or nothing after the last dot: there is no extension to take
    // off, and the width stays 0.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {name};
    const std::string extension = name.substr(dot + 1);
    const bool digits = std::all_of(extension.begin(), extension.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    const auto isFile = [](const std::string& p) {
        struct stat at {};
        return platform::StatAt(platform::WorkingFolder(), p, true, at) == 0 && S_ISREG(at.st_mode);
    };
    const bool regular = isFile(path);
    // coreutils split's letters: NAME.aa, NAME.ab, ... where NAME.aa (or NAME.aaa ...) is
    // there too, and the whole name is no set of its own.
    const bool letters =
        extension.size() >= 2 && std::all_of(extension.begin(), extension.end(),
                                             [](char c) { return c >= 'a' && c <= 'z'; });
    if (regular && letters) {
        const std::string folder = path.substr(0, slash == std::string::npos ? 0 : slash + 1);
        bool first = false;
        // The first piece may have fewer letters than the one named: for NAME.abc this tries
        // NAME.a, NAME.aa and NAME.aaa.
        for (std::size_t k = 1; k <= extension.size() && !first; ++k)
            first = isFile(folder + name.substr(0, dot) + "." + std::string(k, 'a'));
        bool own = false;
        // Looks for fragment 1 of the whole name at widths 1 to 10: name.1, name.01 and so on. If
        // photo.raw.001 is there, photo.raw is a set's own name and keeps its extension, even with
        // photo.aa beside it.
        for (int width = 1; width <= 10 && !own; ++width)
            own = isFile(folder + name + "." +
                         std::string(static_cast<std::size_t>(width - 1), '0') + "1");
        if (first && !own) return {name.substr(0, dot)};
    }
    // Other tools' checksum files beside a set: a file manager's .crc, .sfv, md5sum's ...
    const bool sums = extension == "crc" || extension == "sfv" || extension == "md5" ||
                      extension == "sha1" || extension == "sha512";
    // Extensions such as tal and crc are letters too, and come here when the test above did not
    // settle them.
    if (!regular || !(digits || sums || extension == "tal" || extension == "sha256")) return {name};
    NamedSet set{name.substr(0, dot)};
    if (digits) {
        set.fragmentWidth = static_cast<int>(extension.size());
        // 01 gives width 2, exact. 10 also gives width 2 but not exact, since it may belong to a
        // set numbered from 1 without padding.
        set.exactWidth = extension.size() > 1 && extension[0] == '0';
    }
    return set;
}

OpenedSet SetOpenedBy(const std::string& file, const std::string& folder) {
    OpenedSet opened{file, folder};
    const std::size_t slash = file.rfind('/');
    // A file directly under the root has its slash at 0, where the plain cut would give an empty
    // folder name.
    const std::string fileFolder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
    const std::string typed = slash == std::string::npos ? file : file.substr(slash + 1);
    const std::string lookIn = folder.empty() ? fileFolder : folder;
    platform::FileHandle listing;
    // Fragments of the typed name come before any reading of its extension: with big.zip.01.1 in
    // the folder, big.zip.01 is itself the set. A folder that cannot be opened counts as holding
    // none.
    const bool asTyped = platform::OpenAt(platform::WorkingFolder(), lookIn,
                                          platform::OpenAs::Folder, listing) == 0 &&
                         !FragmentWidthsOfSet(listing.Native(), typed).empty();
    if (asTyped || typed.empty()) return opened;
    const NamedSet set = SetNamedBy(file);
    if (set.name == typed) return opened;
    // The set's name replaces the last component only: /d/big.zip.01 becomes /d/big.zip.
    opened.file = slash == std::string::npos ? set.name : file.substr(0, slash + 1) + set.name;
    // The earlier returns leave an empty folder empty; it is filled in only when the file named
    // another set.
    if (folder.empty()) opened.folder = fileFolder;
    opened.fragmentWidth = set.fragmentWidth;
    opened.exactWidth = set.exactWidth;
    opened.named = true;
    return opened;
}

} // namespace ravelin
