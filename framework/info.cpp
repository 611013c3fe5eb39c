/*
 * Implements the part every point shares: the name kept under the point's own lock, the number
 * kept atomic, and the two ways a point reports to the host, both through the owner device's
 * protocol and its callback list. An info-change notice names the device and the point; an event
 * record is built from the point's number and gets the point's full name as its source. Without an
 * owner device or protocol, nothing is reported.
 */
#include "framework/info.h"

#include <utility>

#include "framework/device.h"
#include "framework/protocol.h"
#include "framework/texts.h"

CInfo::CInfo(std::string name, int32_t number) : m_name(std::move(name)), m_number(number) {}

CInfo::~CInfo() = default;

const char* CInfo::GetName()
{
    CScopedLock lock(m_lock);
    return m_name.c_str();
}

void CInfo::SetName(const char* name)
{
    CScopedLock lock(m_lock);
    m_name = name != nullptr ? name : "";
}

int32_t CInfo::GetAddress()
{
    return m_number.load();
}

int32_t CInfo::GetStatus()
{
    return 0;
}

// The owner's name is fetched before m_lock is taken, so the point's lock is never held while the
// device is called; a device "D" and a point "P" give "D", FwText::kFullNameSeparator, then "P".
std::string CInfo::GetFullName()
{
    std::string name;
    if (CDevice* device = GetOwner())
        name = device->GetNameCopy() + FwText::kFullNameSeparator;
    CScopedLock lock(m_lock);
    return name + m_name;
}

Variant CInfo::GetValueEx(int32_t)
{
    return Variant();
}

uint16_t CInfo::GetQuality()
{
    return 0;
}

CProtocol* CInfo::GetProtocol() const
{
    CDevice* device = GetOwner();
    return device != nullptr ? device->GetOwner() : nullptr;
}

// The owner device is read once, so the device passed to the callbacks is the one whose protocol
// was found.
CProtocol* CInfo::FireInfoChg(InfoKind kind)
{
    CDevice* device = GetOwner();
    CProtocol* protocol = device != nullptr ? device->GetOwner() : nullptr;
    if (protocol != nullptr)
        protocol->GetCallbackList().FireInfoChg(device, this, kind);
    return protocol;
}

void CInfo::RaiseEvent(EventRecord record)
{
    CProtocol* protocol = GetProtocol();
    if (protocol == nullptr)
        return;
    const std::string source = GetFullName();
    record.m_source.Assign(source.data(), uint32_t(source.size()));
    protocol->GetCallbackList().FireEvent(&record);
}

// A null time leaves whatever time the record's constructor set.
EventRecord CInfo::MakeEvent(int32_t category, const CTimeVal* time) const
{
    EventRecord record(m_number.load(), category);
    if (time != nullptr)
        record.m_time = *time;
    return record;
}

void CInfo::RaiseText(int32_t category, const CTimeVal* time, const char* text)
{
    EventRecord record = MakeEvent(category, time);
    // text must not be null, since its length is counted with char_traits.
    record.m_text.Assign(text, uint32_t(std::char_traits<char>::length(text)));
    RaiseEvent(std::move(record));
}

bool CInfo::StoreDouble(const Variant& value, std::atomic<double>& field)
{
    double converted = 0.0;
    // A failed conversion returns false and leaves the field as it was.
    if (value.ToDouble(converted) != VarResult::Ok)
        return false;
    field.store(converted);
    return true;
}

bool CInfo::StoreSwitch(const Variant& value, std::atomic<bool>& field)
{
    int32_t converted = 0;
    if (value.ToInt32(converted) != VarResult::Ok)
        return false;
    // Any non-zero integer means on: 5 stores true, 0 stores false.
    field.store(converted != 0);
    return true;
}
