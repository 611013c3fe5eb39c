// Single-object ASDUs of the control and system directions: interrogation, clock
// synchronisation, test, reset process, delay acquisition, single and double commands and
// end of initialisation.
#pragma once

#include "zel101/asdu/asdu.h"
#include "zel101/asdu/asdunames.h"
#include "zel101/asdu/cp56time.h"

namespace Zel101 {

// One information object address followed by one element.
template <uint8_t Type>
class TSingleObjectAsdu : public TZel101Asdu<Type> {
public:
    using TZel101Asdu<Type>::TZel101Asdu;

    uint32_t m_address = 0;

protected:
    // The address reads when at least one octet follows it.
    bool DecodeAddress(CByteReader& reader) { return reader.ReadAddress(m_address, this->m_infoAddressLength); }
    void EncodeAddress(ShardBufNode& out) const { WriteLittleEndian(m_address, out, this->m_infoAddressLength); }
    void DescribeAddress(IParam* parent, int* pos, const char* caption, const char* format)
    {
        Zel101::DescribeAddress(parent, pos, m_address, this->m_infoAddressLength, caption, format);
    }
};

// Interrogation command; its QOI by default the station interrogation.
class GICallAsdu : public TSingleObjectAsdu<TypeId::kInterrogation> {
public:
    explicit GICallAsdu(const AsduLengths* config) : TSingleObjectAsdu(config) {}

    bool DecodeFrom(CByteReader& reader, const CTimeVal& stamp) override;
    void Encode(ShardBufNode& out) override;
    void Describe(IParam* parent, int* pos) override;

    uint8_t m_qoi = Qoi::kStation;
};

// Group interrogation: group 1 unless changed.
class GroupCallAsdu : public GICallAsdu {
public:
    explicit GroupCallAsdu(const AsduLengths* config) : GICallAsdu(config) { m_qoi = Qoi::Group(1); }
};

// Clock synchronisation (type 103), the current local time, cause activation.
class SynClockAsdu : public TSingleObjectAsdu<TypeId::kClockSync> {
public:
    explicit SynClockAsdu(const AsduLengths* config) : TSingleObjectAsdu(config) { SetCause(Cause::kActivation); }

    bool DecodeFrom(CByteReader& reader, const CTimeVal& stamp) override;
    void Encode(ShardBufNode& out) override;
    void Describe(IParam* parent, int* pos) override;

    CP56Time2a m_time;
};

// Test command (type 104) with the fixed test pattern.
class TestAsdu : public TSingleObjectAsdu<TypeId::kTest> {
public:
    explicit TestAsdu(const AsduLengths* config) : TSingleObjectAsdu(config) {}

    bool DecodeFrom(CByteReader& reader, const CTimeVal& stamp) override;
    void Encode(ShardBufNode& out) override;
    void Describe(IParam* parent, int* pos) override;

    uint16_t m_pattern = 0x55AA;
};

// Reset process command (type 105).
class ResetAsdu : public TSingleObjectAsdu<TypeId::kResetProcess> {
public:
    explicit ResetAsdu(const AsduLengths* config) : TSingleObjectAsdu(config) {}

    bool DecodeFrom(CByteReader& reader, const CTimeVal& stamp) override;
    void Encode(ShardBufNode& out) override;
    void Describe(IParam* parent, int* pos) override;

    uint8_t m_qrp = kQrpGeneralReset;
};

// Delay acquisition command (type 106): second * 1000 + millisecond of the current time.
class DelayGetAsdu : public TSingleObjectAsdu<TypeId::kDelayAcquisition> {
public:
    explicit DelayGetAsdu(const AsduLengths* config);

    bool DecodeFrom(CByteReader& reader, const CTimeVal& stamp) override;
    void Encode(ShardBufNode& out) override;
    void Describe(IParam* parent, int* pos) override;

    uint16_t m_milliseconds;
};

// Single command (type 45): SCO = S/E << 7 | QU << 2 | SCS.
class YKCSOAsdu : public TSingleObjectAsdu<TypeId::kSingleCommand> {
public:
    explicit YKCSOAsdu(const AsduLengths* config) : TSingleObjectAsdu(config) {}

    bool DecodeFrom(CByteReader& reader, const CTimeVal& stamp) override;
    void Encode(ShardBufNode& out) override;
    void Describe(IParam* parent, int* pos) override;
    uint8_t GetOctet() const { return uint8_t(m_se << 7 | m_qu << 2 | m_scs); }
    // A telecontrol point's action (YKInfo: 5 select, 6 execute, 7 cancel) as S/E, SCS, a
    // plain qualifier and the cause; false, nothing changed, for any other action.
    bool SetAction(int32_t action, bool close);

    uint8_t m_scs = 0;
    uint8_t m_qu = 0;
    uint8_t m_se = 0;
};

// Double command (type 46): DCO = S/E << 7 | QU << 2 | DCS.
class YKDCOAsdu : public TSingleObjectAsdu<TypeId::kDoubleCommand> {
public:
    explicit YKDCOAsdu(const AsduLengths* config) : TSingleObjectAsdu(config) {}

    bool DecodeFrom(CByteReader& reader, const CTimeVal& stamp) override;
    void Encode(ShardBufNode& out) override;
    void Describe(IParam* parent, int* pos) override;
    uint8_t GetOctet() const { return uint8_t(m_se << 7 | m_qu << 2 | m_dcs); }

    uint8_t m_dcs = 0;
    uint8_t m_qu = 0;
    uint8_t m_se = 0;
};

// End of initialisation (type 70) with its cause of initialisation.
class InitOverAsdu : public TSingleObjectAsdu<TypeId::kEndOfInitialisation> {
public:
    explicit InitOverAsdu(const AsduLengths* config) : TSingleObjectAsdu(config) {}

    bool DecodeFrom(CByteReader& reader, const CTimeVal& stamp) override;
    void Encode(ShardBufNode& out) override;
    void Describe(IParam* parent, int* pos) override;

    uint8_t m_coi = 0;
};

}  // namespace Zel101
