// Commands: editable frame templates that the host shows in its command editor and sends
// by hand. Zel101Cmd is an FT1.2 frame of its own (control field, link address, user-data
// octets); TZel101Cmd adds one ASDU object whose fields are described and encoded in
// place of raw user data. Describe, Decode and Encode each bring the user data and the
// ASDU object into step first.
#pragma once

#include "framework/interfaces.h"
#include "zel101/asdu/asdu.h"
#include "zel101/asdu/config.h"
#include "zel101/asdu/texts.h"
#include "zel101/frame/zel101frame.h"

#include <cstdint>
#include <string>

namespace Zel101 {

class Zel101Cmd : public ICmd {
public:
    // A fixed-length frame with the function code; balanced flag and address width from
    // the configuration (unbalanced and 2 octets without one).
    explicit Zel101Cmd(const ProtocolConfig* config, uint8_t function = 0);
    Zel101Cmd(const Zel101Cmd&) = delete;
    Zel101Cmd& operator=(const Zel101Cmd&) = delete;

    void Release() override;
    // The function-code name.
    const char* GetName() override;
    const char* GetTitle() override;
    IParam* Describe() override;
    // Takes the fields of a 0x68 or 0x10 frame (checksum, end and length values are not
    // examined): the record's octet count when fields were taken, else 0.
    int32_t Decode(CDataNode* frame) override;
    // The frame of the command into out (time now, direction 2, flags 0): its octet count.
    int32_t Encode(CDataNode* out) override;

    // The ASDU object's description under parent; nothing here.
    virtual void DescribeAsdu(IParam* parent, int* pos);
    // Decode: the ASDU object from the user data; otherwise the user data from the ASDU
    // object. Nothing here.
    virtual void SyncAsdu(bool decode);

    CDataNode m_userData;
    LinkControl m_control;
    LinkAddress m_address;
    // The fixed-length format 0x10, which carries no user data.
    bool m_fixed = true;

protected:
    virtual ~Zel101Cmd();

    const ProtocolConfig* m_config;

private:
    // The frame's octets from the control field to the user data.
    void EncodeBody(ShardBufNode& out) const;
    uint8_t GetChecksum() const;
    // L of the variable-length format.
    uint8_t GetLength() const;
};

template <class Asdu>
class TZel101Cmd : public Zel101Cmd {
public:
    // A variable-length frame with function code 3 (editable) around the ASDU object.
    explicit TZel101Cmd(const ProtocolConfig* config, const char* name = nullptr)
        : Zel101Cmd(config, 3), m_asdu(config), m_name(name)
    {
        m_control.m_editable = 1;
        m_fixed = false;
    }

    // The fixed name, else the type name of the ASDU.
    const char* GetName() override { return m_name != nullptr ? m_name : GetTypeIdName(m_asdu.m_type, true); }
    // Type name and cause, valid until the next call.
    const char* GetTitle() override
    {
        m_title = std::string(GetTypeIdName(m_asdu.m_type, true)) + "(" + m_asdu.m_cot.GetText() + ")";
        return m_title.c_str();
    }
    void DescribeAsdu(IParam* parent, int* pos) override
    {
        IParam* group = parent->AddGroup(Text::kAsdu);
        group->SetText(Text::kAsduText, GetTypeIdName(m_asdu.m_type, true));
        int start = *pos;
        m_asdu.Describe(group, pos);
        group->SetSpan(&start, *pos - start);
    }
    void SyncAsdu(bool decode) override
    {
        if (decode) {
            DecodeRecord(m_asdu, m_userData);
        } else {
            m_userData.Clear();
            m_asdu.Encode(m_userData);
        }
    }

    Asdu m_asdu;

private:
    const char* m_name;
    std::string m_title;
};

}  // namespace Zel101
