// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/transfer_record.h"

namespace ravelin {

TTransferBuffer TransferRecord;

} // namespace ravelin
