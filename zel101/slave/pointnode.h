// The send-queue nodes of the slave's point changes and interrogation answers: nodes of
// one of its devices, over the device protocol's lengths, sized for one FT1.2 frame with
// the configured link address. Used on the reporting thread and the link task alike;
// nothing here locks.
#pragma once

#include "zel101/frame/zel101frame.h"
#include "zel101/protocol/zel101dev.h"
#include "zel101/queue/zel101asduque.h"

namespace Zel101 {

// The size policy of a 101 frame with the link address of the configuration.
inline AsduSizePolicy Zel101SizePolicy(const ProtocolConfig& config)
{
    return Zel101SizePolicy(LinkAddress(config.GetLinkAddressLength()).GetOctets());
}

// A point node of the device, over its protocol's lengths and the frame's size policy.
inline CZel101AsduNode MakePointNode(CZel101Dev* owner, int32_t type, int32_t commonAddress, const AsduCot& cot,
                                     bool sequence)
{
    const ProtocolConfig* config = owner != nullptr ? owner->GetConfig() : nullptr;
    return CZel101AsduNode(owner, config, config != nullptr ? Zel101SizePolicy(*config) : Zel101SizePolicy(0), type,
                           commonAddress, cot, sequence);
}

}  // namespace Zel101
