// GroupCallAction: the parameter node of the immediate group-interrogation command: a
// node "组召唤" whose one child "组号" edits the number of the group to interrogate. The
// master of either protocol hands one out with the command's name and reads the group
// number from it when the command runs.
#pragma once

#include "framework/param.h"

#include <cstdint>

namespace Zel101 {

class GroupCallAction : public CParam {
public:
    GroupCallAction();

    uint8_t GetGroup() const { return m_group; }
    void SetGroup(uint8_t group) { m_group = group; }

protected:
    ~GroupCallAction() override;

private:
    uint8_t m_group = 0;  // bound to "组号"
};

}  // namespace Zel101
