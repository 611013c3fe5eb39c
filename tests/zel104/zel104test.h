// Helpers of the IEC 104 tests: APDUs written octet by octet from IEC 60870-5-104, and a
// dump of settings trees (name, binding tag and size, options) for comparison by position.
#pragma once

#include "Tool/Buffer/datanode.h"
#include "framework/interfaces.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zel104test {

using Bytes = std::vector<uint8_t>;

// An I-format APDU with send and receive sequence numbers around the ASDU octets.
inline Bytes IApdu(const Bytes& asdu, uint16_t sendSeq = 0, uint16_t recvSeq = 0)
{
    Bytes apdu;
    apdu.reserve(asdu.size() + 6);
    for (uint8_t octet : {uint8_t(0x68), uint8_t(asdu.size() + 4), uint8_t(sendSeq << 1), uint8_t(sendSeq >> 7),
                          uint8_t(recvSeq << 1), uint8_t(recvSeq >> 7)})
        apdu.push_back(octet);
    for (uint8_t octet : asdu)
        apdu.push_back(octet);
    return apdu;
}

// The data unit identifier with the default 104 lengths: type, variable structure
// qualifier, two-octet cause (cause with P/N and test bits, originator 0) and two-octet
// common address.
inline Bytes Dui(uint8_t type, uint8_t vsq, uint8_t cause, uint16_t commonAddress)
{
    return {type, vsq, cause, 0x00, uint8_t(commonAddress), uint8_t(commonAddress >> 8)};
}

inline void PutIoa(Bytes& out, uint32_t address)
{
    out.push_back(uint8_t(address));
    out.push_back(uint8_t(address >> 8));
    out.push_back(uint8_t(address >> 16));
}

// M_ME_NC_1 (13), one short floating point value with quality 0, cause 3 (spontaneous).
inline Bytes FloatAsdu(uint16_t commonAddress, uint32_t address, float value, uint8_t cause = 3)
{
    Bytes asdu = Dui(13, 1, cause, commonAddress);
    PutIoa(asdu, address);
    uint8_t raw[4];
    std::memcpy(raw, &value, sizeof raw);
    asdu.insert(asdu.end(), raw, raw + 4);
    asdu.push_back(0x00);
    return asdu;
}

// M_SP_NA_1 (1), one single point, cause 3.
inline Bytes SinglePointAsdu(uint16_t commonAddress, uint32_t address, bool on, uint8_t cause = 3)
{
    Bytes asdu = Dui(1, 1, cause, commonAddress);
    PutIoa(asdu, address);
    asdu.push_back(on ? 0x01 : 0x00);
    return asdu;
}

inline CDataNode RecordOf(const Bytes& bytes, const CTimeVal& time = CTimeVal())
{
    return CDataNode(time, bytes.data(), uint32_t(bytes.size()), kUndetermined);
}

// "name/tag/size" and the options, one line per node, children indented by one space.
inline void DumpSettings(IParam* node, const std::string& indent, std::vector<std::string>& lines)
{
    const ParamValue* value = node->GetValueRef();
    std::string line = indent + node->GetName() + "/" + std::to_string(value->m_tag) + "/" +
                       std::to_string(value->m_size);
    for (const NameEntry* option = node->GetOptions(); option != nullptr && option->m_text != nullptr; ++option)
        line += " " + std::to_string(option->m_key) + ":" + option->m_text;
    lines.push_back(line);
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
        DumpSettings(node->GetChild(i), indent + " ", lines);
}

// Dumps and releases a tree.
inline std::vector<std::string> SettingsLines(IParam* tree)
{
    std::vector<std::string> lines;
    DumpSettings(tree, "", lines);
    tree->Release();
    return lines;
}

}  // namespace zel104test
