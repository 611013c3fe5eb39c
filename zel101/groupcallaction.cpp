/*
 * Builds a group-call parameter node with one child holding m_group as a byte value.
 */
#include "zel101/groupcallaction.h"

#include "zel101/texts.h"

namespace Zel101 {

GroupCallAction::GroupCallAction() : CParam(MasterText::kGroupCall)
{
    AddChild(MasterText::kGroupNumber, ParamValue::FromByte(m_group));
}

GroupCallAction::~GroupCallAction() = default;

}  // namespace Zel101
