/*
 * Carries out a single command on its telecontrol point and fills the mirrored answer, returning
 * the cause to send.
 */
#include "zel101/queue/slaveanswers.h"

namespace Zel101 {

uint8_t CarryOutSingleCommand(const YKCSOAsdu& command, YkInfoMgr* manager, YKCSOAsdu& answer)
{
    // The command's fields are copied before the lookup, so even the unknown-address answer echoes
    // what was asked.
    answer.m_address = command.m_address;
    answer.m_scs = command.m_scs;
    answer.m_qu = command.m_qu;
    answer.m_se = command.m_se;
    auto* point = manager != nullptr ? manager->FindYkInfo(command.m_address) : nullptr;
    if (point == nullptr)
        return Cause::kUnknownAddress;
    const bool close = command.m_scs == 1;
    uint8_t cause = 0;
    switch (command.GetCause()) {
    case Cause::kActivation: {
        bool accepted = true;
        // A select is always confirmed positively; only an execution can be refused.
        if (command.m_se == 1)
            point->Select(close, nullptr);
        else
            accepted = point->Execute(close, nullptr);
        answer.m_cot.m_negative = accepted ? 0 : 1;
        cause = Cause::kActivationCon;
        break;
    }
    case Cause::kDeactivation:
        point->Cancel(nullptr);
        cause = Cause::kDeactivationCon;
        break;
    default:
        return 0;
    }
    answer.m_address = point->GetInfoAddress();
    return cause;
}

}  // namespace Zel101
