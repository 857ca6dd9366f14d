// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ravelin {

// The size box's part of the transfer record: its list, a data word per entry, its text and
// the index of its selected entry (-1 for none).
struct TComboBoxData {
    std::vector<std::string> entries;
    std::vector<std::uint32_t> itemData;
    std::string selection;
    int selectedIndex = -1;
};

// What the main dialog exchanges with its controls, field by field in the order in which the
// controls that take part were made. A capture copies the controls in; a restore puts it
// back, which is how a finished job's dialog shows the values the job was started with.
struct DialogValues {
    std::string fileText;   // at most 1,023 characters
    std::string folderText; // at most 1,023 characters
    std::uint32_t removeSource = 0;
    std::uint32_t calculateChecksums = 0;
    TComboBoxData sizeBox;
};

// The one record of the process, zero at load.
extern DialogValues TransferRecord;

} // namespace ravelin
