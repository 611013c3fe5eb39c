// Sets up a station of the real IEC 101 plug-in for a loopback run: its channel (TCP
// server or client on 127.0.0.1) and one device with link and common address 1, through
// the settings trees as the host's property grids set them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "framework/interfaces.h"

namespace zel101project {

constexpr uint32_t kLinkAddress = 1;
constexpr int kPortTypeNode = 0;
constexpr int kLocalIpNode = 6;
constexpr int kLocalPortNode = 7;
constexpr int kRemoteIpNode = 8;
constexpr int kRemotePortNode = 9;
constexpr int32_t kTcpClient = 1;
constexpr int32_t kTcpServer = 2;

inline IParam* Child(IParam* node, const std::string& name)
{
    for (int32_t i = 0; node != nullptr && i < node->GetChildCount(); ++i) {
        if (name == node->GetChild(i)->GetName())
            return node->GetChild(i);
    }
    ADD_FAILURE() << "no node " << name;
    return nullptr;
}

template <class T>
inline void Set(IParam* node, const T& value)
{
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->GetValueRef()->m_size, int32_t(sizeof(T))) << node->GetName();
    *static_cast<T*>(node->GetValueRef()->m_target) = value;
}

// The channel and one device of a station, set through its settings trees as the host's
// property grids set them.
inline void Configure(IProtocol* protocol, int32_t portType, int port)
{
    IParam* tree = protocol->CreateParam();
    IParam* channel = tree->GetChild(0);
    Set<int32_t>(channel->GetChild(kPortTypeNode), portType);
    Set<std::string>(channel->GetChild(kLocalIpNode), std::string("127.0.0.1"));
    Set<int32_t>(channel->GetChild(kLocalPortNode), port);
    Set<std::string>(channel->GetChild(kRemoteIpNode), std::string("127.0.0.1"));
    Set<int32_t>(channel->GetChild(kRemotePortNode), port);
    if (portType == kTcpClient)
        Set<uint32_t>(Child(Child(tree, "协议定义"), "发送间隔(毫秒)"), 20);
    tree->Release();
    IDevice* device = protocol->NewDevice();
    ASSERT_NE(device, nullptr);
    IParam* settings = device->CreateParam();
    Set<uint32_t>(Child(settings, "链路地址"), kLinkAddress);
    Set<uint32_t>(Child(settings, "公共地址"), kLinkAddress);
    settings->Release();
    device->ApplyParam();
    ASSERT_TRUE(protocol->CommitNewDevice()) << protocol->GetLastError();
}

} // namespace zel101project
