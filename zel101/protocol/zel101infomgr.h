// Points with their information object address, and the point managers that map a
// received address to its point. The 101 and 104 devices hold three of these managers.
#pragma once

#include "framework/infomgr.h"
#include "framework/ykinfo.h"
#include "framework/ycinfo.h"
#include "framework/yxinfo.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace Zel101 {

// A point of class Info with the information object address it has on the wire
// (property 15); its point number is only the host's numbering.
template <class Info>
class Zel101Info : public Info {
public:
    Zel101Info(std::string name, int32_t number) : Info(std::move(name), number) {}

    bool GetProperty(int32_t id, Variant* out) override
    {
        if (id != kPropInfoAddress)
            return Info::GetProperty(id, out);
        if (out == nullptr)
            return false;
        *out = Variant::FromUI4(GetInfoAddress());
        return true;
    }

    bool SetProperty(int32_t id, const Variant* value) override
    {
        if (id != kPropInfoAddress)
            return Info::SetProperty(id, value);
        uint32_t address = 0;
        if (value == nullptr || value->ToUInt32(address) != VarResult::Ok)
            return false;
        SetInfoAddress(address);
        return true;
    }

    uint32_t GetInfoAddress() const { return m_infoAddress.load(); }
    void SetInfoAddress(uint32_t address) { m_infoAddress.store(address); }

    // "信息体地址" for id 15, else the caption of the point class.
    static const char* GetPropertyCaption(int32_t id, int32_t* width);

private:
    std::atomic<uint32_t> m_infoAddress{0};
};

// The caption of property 15, whose column keeps the host's width.
const char* GetInfoAddressCaption();

template <class Info>
const char* Zel101Info<Info>::GetPropertyCaption(int32_t id, int32_t* width)
{
    return id == kPropInfoAddress ? GetInfoAddressCaption() : Info::GetPropertyCaption(id, width);
}

// The part of the manager that knows information object addresses: the first address of
// the device's range for the first point number.
class CZel101InfoMgr : public CInfoMgr {
public:
    using CInfoMgr::CInfoMgr;

    // Sizes the table to count points numbered on from the first point number, with the
    // addresses first address, first address + 1, ... in number order. The points that
    // stay keep their names and settings. A negative or too large count leaves the table
    // as it is (the addresses are assigned all the same) and gives false.
    bool Resize(uint32_t firstAddress, int32_t count);
    // The point of a received object: number = first number + (address - first address).
    // A monitor creates a missing point; a point found takes the address.
    CInfo* FindByInfoAddress(uint32_t address);
    uint32_t GetFirstInfoAddress() const { return m_firstInfoAddress.load(); }

protected:
    virtual void SetInfoAddress(CInfo* info, uint32_t address) = 0;

private:
    std::atomic<uint32_t> m_firstInfoAddress{0};
};

template <class Info>
class TZel101InfoMgr : public TInfoMgr<Zel101Info<Info>, CZel101InfoMgr> {
public:
    using Point = Zel101Info<Info>;
    using TInfoMgr<Point, CZel101InfoMgr>::TInfoMgr;

    // The telecontrol point of a received command address, by the rule of FindByInfoAddress.
    Point* FindYkInfo(uint32_t address)
        requires std::is_same_v<Info, YKInfo>
    {
        return static_cast<Point*>(this->FindByInfoAddress(address));
    }

protected:
    // Every point of this manager is made by CreateInfo, so it is a Point.
    void SetInfoAddress(CInfo* info, uint32_t address) override { static_cast<Point*>(info)->SetInfoAddress(address); }
};

using YcInfoMgr = TZel101InfoMgr<YCInfo>;
using YxInfoMgr = TZel101InfoMgr<YXInfo>;
using YkInfoMgr = TZel101InfoMgr<YKInfo>;

}  // namespace Zel101
