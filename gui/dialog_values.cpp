// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/dialog_values.h"

namespace ravelin {

DialogValues TransferRecord;

} // namespace ravelin
