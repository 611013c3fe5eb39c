// Test helpers of the IEC 101 protocol object: a role of any kind over a device class,
// and builders of ASDU octets and FT1.2 frames (two-octet link and common addresses,
// two-octet information object addresses, one-octet cause: the protocol's defaults).
#pragma once

#include "zel101/asdu/asdunames.h"
#include "zel101/protocol/tzel101protocol.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace zel101test {

template <class Device = Zel101::CZel101Dev>
class CTestRole : public Zel101::TZel101Protocol<Device> {
public:
    explicit CTestRole(ProtocolKind kind) : m_kind(kind) {}

    IParam* CreateParam() override { return nullptr; }
    ProtocolKind GetKind() override { return m_kind; }

    ProtocolKind m_kind;

protected:
    bool OnStart() override { return true; }
    void OnStop() override {}
};

struct ReleaseProtocol {
    void operator()(IProtocol* protocol) const { protocol->Release(); }
};

template <class Device = Zel101::CZel101Dev>
using RolePtr = std::unique_ptr<CTestRole<Device>, ReleaseProtocol>;

template <class Device = Zel101::CZel101Dev>
RolePtr<Device> MakeRole(ProtocolKind kind)
{
    return RolePtr<Device>(new CTestRole<Device>(kind));
}

using Bytes = std::vector<uint8_t>;

// Two octets, least significant first.
inline Bytes Word(uint16_t value)
{
    return {uint8_t(value), uint8_t(value >> 8)};
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The data unit identifier followed by the body.
inline Bytes Asdu(uint8_t type, uint8_t vsq, uint8_t cause, uint16_t commonAddress, const Bytes& body)
{
    return Cat({{type, vsq, cause}, Word(commonAddress), body});
}

// A variable-length frame around the ASDU: 68 L L 68 C A A ASDU CS 16.
inline Bytes Ft12(uint16_t linkAddress, const Bytes& asdu, uint8_t control = 0x08)
{
    const Bytes user = Cat({{control}, Word(linkAddress), asdu});
    uint8_t sum = 0;
    for (uint8_t octet : user)
        sum = uint8_t(sum + octet);
    return Cat({{0x68, uint8_t(user.size()), uint8_t(user.size()), 0x68}, user, {sum, 0x16}});
}

// A fixed-length frame: 10 C A A CS 16.
inline Bytes Fixed(uint16_t linkAddress, uint8_t control = 0x0B)
{
    const Bytes address = Word(linkAddress);
    return {0x10, control, address[0], address[1], uint8_t(control + address[0] + address[1]), 0x16};
}

}  // namespace zel101test
