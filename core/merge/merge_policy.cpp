// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/merge_policy.h"

#include "core/job/ask_user.h"

namespace ravelin {

TransferPolicy::Decision MergePolicy::ReadFailed(int error) {
    return TryAgain(Format("   Error reading the file fragment No %llu: \t\n   %s \t\n   Do you "
                           "want to try again? \t",
                           static_cast<unsigned long long>(reading_), ErrorText(error).c_str()),
                    MB_YESNO | MB_ICONHAND, IDYES)
               ? Decision::Retry
               : Decision::End;
}

TransferPolicy::Decision MergePolicy::WriteFailed(std::uint64_t, int error) {
    return TryAgain(Format("   Error saving data to target file: \t\n   %s \t\n   "
                           "Do you want to try again?",
                           ErrorText(error).c_str()),
                    MB_YESNO | MB_ICONHAND, IDYES)
               ? Decision::Retry
               : Decision::End;
}

TransferPolicy::Decision MergePolicy::CloseFailed(std::uint64_t, int error) {
    Tell(Format("   Error saving data to target file: \t\n   %s \t", ErrorText(error).c_str()));
    return Decision::End;
}

TransferPolicy::Decision MergePolicy::PartFailed(std::uint64_t part, int error) {
    Tell(Format("     Can't open the file fragment  No %llu \t\n     %s ",
                static_cast<unsigned long long>(part), ErrorText(error).c_str()));
    return Decision::End;
}

} // namespace ravelin
