// Sets up a loaded IEC 101 protocol object (master or slave) as one end of a loopback TCP
// link with one device, through its settings trees as the host's property grids set
// them: the channel's port type, addresses and port, the link procedure, the master's
// send interval, and the device's link and common address.
#pragma once

#include "framework/interfaces.h"

#include <cstdint>
#include <string>

namespace zel101loopback {

enum PortNode { kPortTypeNode = 0, kLocalIpNode = 6, kLocalPortNode = 7, kRemoteIpNode = 8, kRemotePortNode = 9 };
constexpr int32_t kTcpClient = 1;
constexpr int32_t kTcpServer = 2;
constexpr uint32_t kLinkAddress = 1;

inline IParam* Child(IParam* node, const std::string& name)
{
    for (int32_t i = 0; node != nullptr && i < node->GetChildCount(); ++i)
        if (name == node->GetChild(i)->GetName())
            return node->GetChild(i);
    return nullptr;
}

// Writes the value into the node's binding; false when the node is missing or its
// value has another size.
template <class T>
bool Set(IParam* node, const T& value)
{
    if (node == nullptr || node->GetValueRef() == nullptr || node->GetValueRef()->m_size != int32_t(sizeof(T)))
        return false;
    *static_cast<T*>(node->GetValueRef()->m_target) = value;
    return true;
}

// portType: kTcpClient for the master, kTcpServer for the slave. sendIntervalMs applies
// to the master; an unbalanced link (both ends must agree) has the master poll the slave
// without pause. An empty text on success, else what failed.
inline std::string Configure(IProtocol* protocol, int32_t portType, int port, uint32_t sendIntervalMs = 20,
                             bool balanced = true)
{
    if (protocol == nullptr)
        return "no protocol";
    IParam* tree = protocol->CreateParam();
    IParam* channel = tree != nullptr ? tree->GetChild(0) : nullptr;
    bool ok = channel != nullptr && Set<int32_t>(channel->GetChild(kPortTypeNode), portType)
        && Set<std::string>(channel->GetChild(kLocalIpNode), std::string("127.0.0.1"))
        && Set<int32_t>(channel->GetChild(kLocalPortNode), port)
        && Set<std::string>(channel->GetChild(kRemoteIpNode), std::string("127.0.0.1"))
        && Set<int32_t>(channel->GetChild(kRemotePortNode), port);
    IParam* procedure = Child(tree, "协议定义");
    ok = ok && Set<bool>(Child(procedure, "平衡模式?"), balanced);
    if (ok && portType == kTcpClient)
        ok = Set<uint32_t>(Child(procedure, "发送间隔(毫秒)"), sendIntervalMs);
    if (tree != nullptr)
        tree->Release();
    if (!ok)
        return "the channel settings could not be set";
    IDevice* device = protocol->NewDevice();
    if (device == nullptr)
        return "no new device";
    IParam* settings = device->CreateParam();
    ok = Set<uint32_t>(Child(settings, "链路地址"), kLinkAddress)
        && Set<uint32_t>(Child(settings, "公共地址"), kLinkAddress);
    settings->Release();
    if (!ok)
        return "the device settings could not be set";
    device->ApplyParam();
    if (!protocol->CommitNewDevice())
        return protocol->GetLastError();
    return {};
}

} // namespace zel101loopback
