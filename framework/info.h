// CInfo: the base of every point. A point keeps its own value and settings, decides
// what an update means, tells the host of it through the owner protocol's callbacks and,
// in a slave, passes changes on to the spontaneous path.
//
// Points are read and written without the manager's lock by the host's GUI thread, its
// value generators and the plug-in's tasks, so every number of a point is atomic; the
// texts (name, descriptions) and the telecontrol select state sit under a small lock of
// the point's own. Updates of one point from two threads at once may interleave, but
// never tear a value.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Tool/Thread/winmutex.h"
#include "framework/interfaces.h"

class CDevice;
class CProtocol;

// Property ids of IInfo::GetProperty and IInfo::SetProperty.
enum InfoProp : int32_t {
    kPropInfoAddress = 15, // every kind: information object address
    // Telemetry.
    kPropCoefficient = 21,
    kPropDeadband = 22,
    kPropUpper = 23,
    kPropLower = 24,
    kPropLimitAlarm = 25,
    kPropEqualValue = 26,
    kPropEqualAlarm = 27,
    kPropSuddenBand = 28,
    kPropSuddenAlarm = 29,
    kPropIntSetting = 30,
    kPropFlagSetting = 31,
    // Telesignal.
    kPropInvert = 21,
    kPropRiseText = 22,
    kPropFallText = 23,
    kPropCloseAlarm = 24,
    kPropOpenAlarm = 25,
};

// A time stamp read and written whole by any thread.
class CAtomicTime {
public:
    CAtomicTime() { Store(CTimeVal()); }
    void Store(const CTimeVal& time)
    {
        m_bits.store(uint64_t(uint32_t(time.m_seconds)) << 32 | uint32_t(time.m_microseconds));
    }
    CTimeVal Load() const
    {
        const uint64_t bits = m_bits.load();
        return CTimeVal(int32_t(uint32_t(bits >> 32)), int32_t(uint32_t(bits)));
    }

private:
    std::atomic<uint64_t> m_bits;
};

class CInfo : public IInfo {
public:
    CInfo(std::string name, int32_t number);
    CInfo(const CInfo&) = delete;
    CInfo& operator=(const CInfo&) = delete;

    // The name belongs to the point and stays valid until the next SetName.
    const char* GetName() override;
    void SetName(const char* name) override;
    int32_t GetAddress() final;
    int32_t GetStatus() override;

    virtual ~CInfo();
    // The owner device's name, "/", the point's name; the point's name alone without owner.
    virtual std::string GetFullName();
    virtual Variant GetValueEx(int32_t id);
    // Tells the host of an update and, with report, lets a slave send the change.
    virtual void NotifyChanged(bool report) = 0;
    // Raises the event with the point's full name as its source; nothing without an
    // owner device and protocol.
    virtual void RaiseEvent(EventRecord record);
    // Quality flags in the low 12 bits: no point of this system ever sets one.
    virtual uint16_t GetQuality();

    CDevice* GetOwner() const { return m_owner.load(); }
    // Set by the point manager.
    void SetOwner(CDevice* owner) { m_owner.store(owner); }
    void SetNumber(int32_t number) { m_number.store(number); }
    // What GetAddress gives, read without a virtual call.
    int32_t GetNumber() const { return m_number.load(); }

protected:
    // The owner device's protocol, or null.
    CProtocol* GetProtocol() const;
    // Reports the update to the host; returns the protocol it went to, or null.
    CProtocol* FireInfoChg(InfoKind kind);
    // The event of the point's number, stamped with time or now.
    EventRecord MakeEvent(int32_t category, const CTimeVal* time) const;
    void RaiseText(int32_t category, const CTimeVal* time, const char* text);

    // Property values: each converts the variant and stores it only when that succeeds.
    static bool StoreDouble(const Variant& value, std::atomic<double>& field);
    // A switch is stored as an integer, any non-zero value meaning on.
    static bool StoreSwitch(const Variant& value, std::atomic<bool>& field);
    static Variant SwitchValue(bool on) { return Variant::FromInt(on ? 1 : 0); }

    struct PropertyCaption {
        int32_t m_id;
        const char* m_text;
        int32_t m_width;
    };
    // The caption of id in a table, storing its width; null when the table lacks it.
    template <size_t N>
    static const char* LookupCaption(const PropertyCaption (&table)[N], int32_t id, int32_t* width)
    {
        for (const PropertyCaption& caption : table) {
            if (caption.m_id == id) {
                if (width != nullptr)
                    *width = caption.m_width;
                return caption.m_text;
            }
        }
        return nullptr;
    }

    // Guards the texts of the point and what a subclass keeps with them.
    CWinMutex m_lock;

private:
    std::atomic<CDevice*> m_owner{nullptr};
    std::string m_name;
    std::atomic<int32_t> m_number;
};
