// Zel104Cmd: an APDU template of the host's command editor: a control field and the
// user-data octets that follow it, described and encoded as the APDU they make.
#pragma once

#include "Tool/Buffer/datanode.h"
#include "framework/interfaces.h"
#include "zel104/frame/apcicontrol.h"

#include <cstdint>
#include <string>

namespace Zel104 {

class Zel104Cmd : public ICmd {
public:
    Zel104Cmd() = default;
    Zel104Cmd(const Zel104Cmd&) = delete;
    Zel104Cmd& operator=(const Zel104Cmd&) = delete;

    void Release() override;
    // The kind name of the control field.
    const char* GetName() override;
    const char* GetTitle() override;
    // "68H", the length and the control field; the root spans the whole APDU.
    IParam* Describe() override;
    // Bytes of more than six octets that begin with 0x68: the control field from octets
    // 2 to 5, and the octets after them replace the user data. Returns the count of
    // octets after the first six, or the input's length when nothing was taken.
    int32_t Decode(CDataNode* frame) override;
    // 0x68, the length, the control field and the user data into out: its length.
    int32_t Encode(CDataNode* out) override;

    // The places of the 101 command's ASDU hooks; a 104 template has no ASDU object.
    virtual void DescribeAsdu(IParam* parent, int* pos);
    virtual void SyncAsdu(bool decode);

    CDataNode m_userData;
    ApciControl m_control;
    std::string m_text;

protected:
    virtual ~Zel104Cmd() = default;
};

}  // namespace Zel104
