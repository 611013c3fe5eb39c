// The slave's send-queue node and the two send queues of one station: the shared node,
// sized for one APDU. Point nodes carry the configured cause length like every other
// ASDU of the connection.
#pragma once

#include "zel101/queue/asduqueuepair.h"
#include "zel101/queue/zel101asduque.h"

namespace Zel104 {

using CZel104AsduNode = Zel101::CZel101AsduNode;
using StationQueues = AsduQueuePair<CZel104AsduNode>;

}  // namespace Zel104
