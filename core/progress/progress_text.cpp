// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/progress/progress_text.h"

#include "core/job/ask_user.h"
#include "core/job/front_end.h"

#include <algorithm>

namespace ravelin {

// Turns byte counts into the status text, the caption and the transferred amounts of the window.
// Each progress function hands over the raw counts first, stops there if the window shows no
// texts, and otherwise formats both texts and passes them on through one helper. The gauge is
// moved separately, by its own function.
std::uint64_t Percent(std::uint64_t a, std::uint64_t b) {
    if (b == 0) return 0;
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * 100 / b);
}

namespace {
unsigned long long KB(std::uint64_t bytes) {
    return bytes / 1024;
}
// Gives the exact type that %llu expects, since std::uint64_t is unsigned long on some platforms.
unsigned long long U(std::uint64_t value) {
    return value;
}

void Show(const Message& status, const Message& caption) {
    Window().SetStatusText(status);
    Window().SetCaption(caption);
}
} // namespace

void ShowJobProgress(std::uint64_t total, std::uint64_t processed, std::uint64_t current,
                     std::uint64_t count) {
    // A count that runs past the total is cut to it, so 120 of 100 bytes reads as 100%.
    processed = std::min(processed, total);
    Window().SetTransferred(processed, total);
    if (!Window().ShowsProgressTexts()) return;
    if (total == 0) return Show("", "Ravelin");
    Show(Format("Total:  %llu KB    Processed: %llu KB\nCurrent fragment  %llu   of  %llu",
                KB(total), KB(processed), U(current), U(count)),
         Format("Ravelin  -  %llu%%", U(Percent(processed, total))));
}

void ShowDiskSplitProgress(std::uint64_t total, std::uint64_t processed, std::uint64_t number) {
    processed = std::min(processed, total);
    Window().SetTransferred(processed, total);
    if (!Window().ShowsProgressTexts()) return;
    // A zero total counts as finished here, while Percent would give 0 for it.
    if (total == 0) return Show("", "Ravelin - 100%");
    Show(Format("Total:  %llu KB    Processed: %llu KB\nSaving  fragment  number  %llu", KB(total),
                KB(processed), U(number)),
         Format("Ravelin  -  %llu%%", U(Percent(processed, total))));
}

void ShowFragmentProgress(std::uint64_t processed, std::uint64_t number, std::uint64_t fragmentSize,
                          std::uint64_t fragmentRead) {
    // No overall total is known to this function, so 0 is passed for it and the caption's
    // percentage is the fragment's: 512 of 2048 bytes read gives 25%.
    Window().SetTransferred(processed, 0);
    if (!Window().ShowsProgressTexts()) return;
    Show(Format("Processed: %llu KB,  current  fragment  %llu\nFragment  size: %llu KB,   "
                "fragment  read: %llu KB",
                KB(processed), U(number), KB(fragmentSize), KB(fragmentRead)),
         Format("Ravelin  -  %llu%%", U(Percent(fragmentRead, fragmentSize))));
}

void SetGaugeValue(std::uint64_t percent) {
    // Capped before the cast, so a huge value cannot wrap to a wrong int.
    Window().SetGauge(static_cast<int>(std::min<std::uint64_t>(percent, 100)));
}

} // namespace ravelin
