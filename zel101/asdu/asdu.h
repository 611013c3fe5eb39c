// The fixed part of an ASDU: the data unit identifier (type identification, variable
// structure qualifier, cause of transmission, common address), the little-endian field
// codec, and the name lookups. Every ASDU class derives from Zel101::Zel101Asdu.
#pragma once

#include "Tool/Buffer/datanode.h"
#include "framework/param.h"
#include "zel101/asdu/bytereader.h"
#include "zel101/asdu/config.h"

#include <cstdint>
#include <string>

// Base of every ASDU class.
class Asdu {
public:
    virtual ~Asdu() = default;
    // Display name of the ASDU.
    virtual std::string GetName() const { return std::string(); }
    // Adds description nodes under parent and advances *pos past every field described.
    virtual void Describe(IParam* parent, int* pos);
    // Takes the ASDU fields from the front of the record's bytes, erasing what it consumed.
    virtual bool Decode(CDataNode& record);
    // Appends the ASDU octets.
    virtual void Encode(ShardBufNode& out);
};

namespace Zel101 {

// Appends the low FieldWidth(n) octets of value, least significant first.
void WriteLittleEndian(uint32_t value, ShardBufNode& out, int n);

const char* LookupName(const NameEntry* table, int key, const char* fallback);
// The type identification name; with no entry "<未解析字段>???", or null without default.
const char* GetTypeIdName(uint8_t type, bool withDefault);
// The cause of transmission name of cause & 0x3F.
const char* GetCauseName(uint8_t cause);
// The cause of initialisation name of the whole octet.
const char* GetInitCauseName(uint8_t coi);
const NameEntry* GetTypeIdNameTable();
const NameEntry* GetCauseNameTable();
const NameEntry* GetInitCauseNameTable();

// Adds an information object address node bound to the address, spanning its octets.
IParam* DescribeAddress(IParam* parent, int* pos, uint32_t& address, int length, const char* caption,
                        const char* format);

class AsduCot {
public:
    explicit AsduCot(int length) : m_length(length) {}

    bool Read(CByteReader& reader);
    void Write(ShardBufNode& out) const;
    uint8_t GetOctet() const { return uint8_t(m_test << 7 | m_negative << 6 | m_cause); }
    void SetOctet(uint8_t octet);
    // The cause name, followed by "否定确认" when P/N is set.
    std::string GetText() const;
    void Describe(IParam* parent, int* pos);
    // Octets on the wire: 1, or 2 with the originator address.
    int GetWidth() const { return m_length > 1 ? 2 : 1; }

    uint8_t m_test = 0;
    uint8_t m_negative = 0;
    uint8_t m_cause = 0;
    uint8_t m_originator = 0;
    int m_length;
};

class AsduCommonAddress {
public:
    explicit AsduCommonAddress(int length) : m_length(length) {}

    bool Read(CByteReader& reader);
    void Write(ShardBufNode& out) const;
    void Describe(IParam* parent, int* pos);
    int GetWidth() const { return m_length > 1 ? 2 : 1; }

    uint16_t m_value = 0;
    int m_length;
};

// The header every ASDU carries. Decoding goes through one bounds-checked reader over the
// ASDU bytes; GetCompleteCount tells how many information objects were wholly present, and
// only those are meant to be applied.
class Zel101Asdu : public Asdu {
public:
    explicit Zel101Asdu(const AsduLengths* config);

    std::string GetName() const override;
    void Describe(IParam* parent, int* pos) override;
    // Decodes from the record's bytes with the record's time stamp, then erases the octets taken.
    bool Decode(CDataNode& record) override;
    void Encode(ShardBufNode& out) override;

    // Decodes from a span; `stamp` is the reception time that short time tags complete.
    virtual bool DecodeFrom(CByteReader& reader, const CTimeVal& stamp);

    bool IsSequence() const { return (m_vsq & 0x80) != 0; }
    int GetCount() const { return m_vsq & 0x7F; }
    void SetCause(uint8_t cause) { m_cot.m_cause = cause; }
    uint8_t GetCause() const { return m_cot.m_cause; }
    // Information objects (or the one element of a single-object ASDU) decoded whole by the
    // last decode; the objects after them hold defaults or partial values.
    int GetCompleteCount() const { return m_completeCount; }

    uint8_t m_type = 0;
    uint8_t m_vsq = 1;
    AsduCot m_cot;
    AsduCommonAddress m_commonAddress;
    int m_infoAddressLength;

protected:
    bool DecodeHeader(CByteReader& reader);
    void EncodeHeader(ShardBufNode& out) const;
    void DescribeHeader(IParam* parent, int* pos);

    int m_completeCount = 0;
};

// Decodes the ASDU from the record's bytes, which stay as they are; the record's time
// completes short time tags. False when the header does not decode or, with wholeObject,
// when no information object came whole.
bool DecodeRecord(Zel101Asdu& asdu, const CDataNode& record, bool wholeObject = false);

// Stamps the type identification of a concrete class onto its family.
template <uint8_t Type, class Family = Zel101Asdu>
class TZel101Asdu : public Family {
public:
    static constexpr uint8_t kType = Type;
    explicit TZel101Asdu(const AsduLengths* config) : Family(config) { this->m_type = Type; }
};

}  // namespace Zel101
