// The ASDU factory: creates the class of a received ASDU's type identification, decodes
// it once and describes it as one node of a frame description.
#pragma once

#include "zel101/asdu/asdu.h"

#include <memory>

namespace Zel101 {

// A new ASDU object of the class for the type identification, or null for a type without one.
std::unique_ptr<Zel101Asdu> CreateAsdu(uint8_t type, const AsduLengths* config);

class AsduHolder {
public:
    // expandUnknown: whether the node of a type without a class is shown expanded
    // (the 101 plug-in leaves it collapsed, the 104 plug-in expands it).
    AsduHolder(const AsduLengths* config, const CDataNode& asduBytes, bool expandUnknown = false);

    // Decodes the ASDU once (later calls do nothing); the result is not kept.
    void Decode();
    // Adds the node "应用服务数据单元" spanning the whole ASDU and, when the type has a class,
    // its fields below it. The position always ends after the ASDU bytes.
    void Describe(IParam* parent, int* pos);

    // The decoded ASDU, or null when the type has no class.
    Zel101Asdu* GetAsdu() const { return m_asdu.get(); }
    uint8_t GetType() const { return m_type; }

private:
    std::unique_ptr<Zel101Asdu> m_asdu;
    const AsduLengths* m_config;
    uint8_t m_type = 0;
    CDataNode m_bytes;
    bool m_decoded = false;
    bool m_expandUnknown;
};

}  // namespace Zel101
