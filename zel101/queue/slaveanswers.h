// The answers a slave station gives to the master's interrogation and single command,
// for the 101 and the 104 slave alike. The caller decodes the command, addresses the
// answer (common address and, in 104, the originator) and owns the queues.
#pragma once

#include "framework/interfaces.h"
#include "zel101/asdu/controlasdu.h"
#include "zel101/protocol/zel101infomgr.h"
#include "zel101/queue/asduqueuepair.h"

#include <cstdint>

namespace Zel101 {

// Queues the answers of an interrogation. A station interrogation is confirmed, then
// queuePoints (kind) queues the telesignal and then the telemetry points, and the
// termination follows; a group interrogation is terminated at once. The answers carry
// the qualifier that was asked: a master ends an interrogation only on its own qualifier.
template <class Node, class QueuePoints>
void QueueInterrogationAnswers(AsduQueuePair<Node>& queues, const GICallAsdu& command, GICallAsdu& answer,
                               QueuePoints queuePoints)
{
    answer.m_qoi = command.m_qoi;
    if (command.m_qoi != Qoi::kStation) {
        answer.SetCause(Cause::kActivationTerm);
        queues.Push(Node::FromGICall(answer), SlaveQueueing::kGroupTermination);
        return;
    }
    answer.SetCause(Cause::kActivationCon);
    queues.Push(Node::FromGICall(answer), SlaveQueueing::kInterrogationAnswer);
    queuePoints(kInfoYx);
    queuePoints(kInfoYc);
    answer.SetCause(Cause::kActivationTerm);
    queues.Push(Node::FromGICall(answer), SlaveQueueing::kInterrogationAnswer);
}

// Carries out a single command on the telecontrol point of its address and mirrors it
// into answer: the address, the state and the qualifiers, and the negative bit when an
// execution is refused. Returns the answer's cause: the activation or deactivation
// confirmation, unknown information object address when no point has the address, or 0
// for any other cause, which a single command does not take (nothing is done then).
uint8_t CarryOutSingleCommand(const YKCSOAsdu& command, YkInfoMgr* manager, YKCSOAsdu& answer);

}  // namespace Zel101
