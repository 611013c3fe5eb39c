// Monitor-direction ASDUs: single and double points, step positions, measured values,
// integrated totals and packed single points. One class template over the information
// object record implements decode, encode and describe for every family; what differs by
// type identification is decided at run time from the header.
#pragma once

#include "zel101/asdu/asdu.h"
#include "zel101/asdu/asdunames.h"
#include "zel101/asdu/cp56time.h"

#include <vector>

namespace Zel101 {

// Per-object layout flags and address shared by every information object record.
struct InfoObject {
    explicit InfoObject(int addressLength) : m_addressLength(addressLength) {}

    uint32_t m_address = 0;
    int m_addressLength;
    bool m_inSequence = false;

protected:
    // Octets of the object's own address (none inside a sequence).
    int AddressOctets() const { return m_inSequence ? 0 : FieldWidth(m_addressLength); }
    // Reads the address unless in sequence; a missing address does not stop the object.
    void DecodeAddress(CByteReader& reader);
    void EncodeAddress(ShardBufNode& out) const;
};

// Single point (SIQ) or double point (DIQ), with or without a time tag.
struct YXObject : InfoObject {
    explicit YXObject(int addressLength = 2) : InfoObject(addressLength) {}

    static const char* const kFirstCaption;
    static const char* const kFirstText;
    static const char* const kGroupCaption;
    static const char* const kGroupText;

    void Prepare(uint8_t type, int addressLength, bool inSequence);
    int WireSize() const;
    bool Decode(CByteReader& reader, const CP56Time2a& stamp);
    void Encode(ShardBufNode& out) const;
    void Describe(IParam* parent, int* pos);
    // Single point: the octet equals 1; double point: it equals 2.
    bool IsOn() const { return m_value == (m_single ? 1 : 2); }
    void SetValue(bool on);

    uint8_t m_value = 0;
    CP56Time2a m_time;
    bool m_noTime = false;
    bool m_single = false;
    bool m_longTime = true;
};

struct StepPosObject : InfoObject {
    explicit StepPosObject(int addressLength = 2) : InfoObject(addressLength) {}

    static const char* const kFirstCaption;
    static const char* const kFirstText;
    static const char* const kGroupCaption;
    static const char* const kGroupText;

    void Prepare(uint8_t type, int addressLength, bool inSequence);
    int WireSize() const;
    bool Decode(CByteReader& reader, const CP56Time2a& stamp);
    void Encode(ShardBufNode& out) const;
    void Describe(IParam* parent, int* pos);

    uint8_t m_vti = 0;
    uint8_t m_quality = 0;  // QDS kept whole
    CP56Time2a m_time;
    bool m_noTime = false;
    bool m_longTime = true;
};

// Normalised, scaled or short floating-point measured value.
struct YCObject : InfoObject {
    explicit YCObject(int addressLength = 2) : InfoObject(addressLength) {}

    static const char* const kFirstCaption;
    static const char* const kFirstText;
    static const char* const kGroupCaption;
    static const char* const kGroupText;

    void Prepare(uint8_t type, int addressLength, bool inSequence);
    int WireSize() const;
    bool Decode(CByteReader& reader, const CP56Time2a& stamp);
    void Encode(ShardBufNode& out) const;
    void Describe(IParam* parent, int* pos);
    // The float takes the value (beyond the float range: an infinity); the 16-bit value is
    // that float truncated toward zero with its low 16 bits kept, 0 when not finite.
    void SetValue(double value);

    int16_t m_shortValue = 0;
    float m_floatValue = 0;
    QualityDescriptor m_quality;
    CP56Time2a m_time;
    bool m_noTime = false;
    bool m_short = false;  // 16-bit value rather than float
    bool m_longTime = true;
    bool m_hasQuality = true;
};

// Integrated total.
struct BCRObject : InfoObject {
    explicit BCRObject(int addressLength = 2) : InfoObject(addressLength) {}

    static const char* const kFirstCaption;
    static const char* const kFirstText;
    static const char* const kGroupCaption;
    static const char* const kGroupText;

    void Prepare(uint8_t type, int addressLength, bool inSequence);
    int WireSize() const { return AddressOctets() + 5; }
    bool Decode(CByteReader& reader, const CP56Time2a& stamp);
    void Encode(ShardBufNode& out) const;
    void Describe(IParam* parent, int* pos);

    CounterReading m_reading;
};

// Packed single points with status change detection.
struct SCDObject : InfoObject {
    explicit SCDObject(int addressLength = 2) : InfoObject(addressLength) {}

    static const char* const kFirstCaption;
    static const char* const kFirstText;
    static const char* const kGroupCaption;
    static const char* const kGroupText;

    void Prepare(uint8_t type, int addressLength, bool inSequence);
    int WireSize() const { return AddressOctets() + 5; }
    bool Decode(CByteReader& reader, const CP56Time2a& stamp);
    void Encode(ShardBufNode& out) const;
    void Describe(IParam* parent, int* pos);

    uint16_t m_status = 0;
    uint16_t m_change = 0;
    QualityDescriptor m_quality;
};

// The ASDU of one family: the header, the objects and the first address of a sequence.
template <class Object>
class TObjectAsdu : public Zel101Asdu {
public:
    using ObjectType = Object;

    explicit TObjectAsdu(const AsduLengths* config) : Zel101Asdu(config) {}

    bool DecodeFrom(CByteReader& reader, const CTimeVal& stamp) override;
    void Encode(ShardBufNode& out) override;
    void Describe(IParam* parent, int* pos) override;

    // First address + i in a sequence, else the address of object i (0 beyond the list).
    uint32_t GetAddress(int i) const;
    // Appends an object prepared for this ASDU's type; the first one sets the first address.
    // The caller sets the number of objects in the VSQ.
    template <class Value>
    Object* AddObject(uint32_t address, Value value)
    {
        if (m_objects.empty())
            m_firstAddress = address;
        Object& object = m_objects.emplace_back(2);
        PrepareObject(object);
        object.m_address = address;
        object.SetValue(value);
        return &object;
    }

    std::vector<Object> m_objects;
    uint32_t m_firstAddress = 0;

protected:
    void PrepareObject(Object& object) const { object.Prepare(m_type, m_infoAddressLength, IsSequence()); }
    // Resizes the list to the number of objects of the VSQ.
    void ResizeObjects();
};

extern template class TObjectAsdu<YXObject>;
extern template class TObjectAsdu<StepPosObject>;
extern template class TObjectAsdu<YCObject>;
extern template class TObjectAsdu<BCRObject>;
extern template class TObjectAsdu<SCDObject>;

using YXAsduBase = TObjectAsdu<YXObject>;
using StepPosAsduBase = TObjectAsdu<StepPosObject>;
using YCAsduBase = TObjectAsdu<YCObject>;

// Types 1, 2, 3, 4, 30, 31.
template <uint8_t Type>
using YXAsdu = TZel101Asdu<Type, YXAsduBase>;
// Types 5, 6.
template <uint8_t Type>
using StepPosAsdu = TZel101Asdu<Type, StepPosAsduBase>;
// Types 9, 10, 11, 12, 13, 14, 21, 34, 35, 36.
template <uint8_t Type>
using YCAsdu = TZel101Asdu<Type, YCAsduBase>;
using BCRAsdu = TZel101Asdu<TypeId::kIntegratedTotals, TObjectAsdu<BCRObject>>;
using SCDAsdu = TZel101Asdu<TypeId::kPackedSinglePoints, TObjectAsdu<SCDObject>>;

}  // namespace Zel101
