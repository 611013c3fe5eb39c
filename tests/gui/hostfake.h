// Sets the script of the scripted test plug-in HostFake through its communication tree:
// how many frames a run reports (0: until stopped) and the pause between them.
#pragma once

#include "framework/interfaces.h"

#include <string>

namespace guitest {

inline void ScriptHostFake(IProtocol* protocol, uint32_t frames, uint32_t intervalMs)
{
    IParam* tree = protocol->CreateParam();
    for (int32_t i = 0; i < tree->GetChildCount(); ++i) {
        IParam* child = tree->GetChild(i);
        const std::string name = child->GetName();
        if (name == "报文数")
            *static_cast<uint32_t*>(child->GetValueRef()->m_target) = frames;
        else if (name == "间隔")
            *static_cast<uint32_t*>(child->GetValueRef()->m_target) = intervalMs;
    }
    tree->Release();
}

} // namespace guitest
