/*
 * Builds the group-call parameter node, whose one group-number child is bound to the stored group
 * byte.
 */
#include "zel101/queue/groupcallaction.h"

#include "zel101/asdu/texts.h"

namespace Zel101 {

GroupCallAction::GroupCallAction() : CParam(Text::kGroupCall)
{
    AddChild(Text::kGroupNumber, ParamValue::FromByte(m_group));
}

GroupCallAction::~GroupCallAction() = default;

}  // namespace Zel101
