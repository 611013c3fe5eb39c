// The settings nodes of the ASDU field lengths, which every role of the 101 and 104
// plug-ins puts in its "协议定义" group, with their option lists.
#pragma once

#include "framework/interfaces.h"
#include "framework/paramvalue.h"
#include "zel101/asdu/config.h"

namespace Zel101 {

// The options of a field of one or two octets ("1字节", "2字节"); ends with a null text.
extern const NameEntry kOneOrTwoOctets[];

// Adds to the group the lengths of the common address, of the cause of transmission
// (both one or two octets) and of the information object address (one to three octets),
// in this order, bound to the lengths.
void AddAsduLengthParams(IParam* group, AsduLengths& lengths);

}  // namespace Zel101
