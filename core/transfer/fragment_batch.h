// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The batched reads of small fragments live in the platform layer, whose POSIX half makes them.
#include "core/platform/batched_reads.h"
