// CInfoMgr and TInfoMgr: the points of one kind of one device, sorted by point number,
// each number at most once. The table is guarded by the manager's mutex; the points
// themselves are not (see CInfo).
//
// A point that leaves the table while its device belongs to a protocol object is not
// freed at once: link tasks, monitor readers and the host's generators may still hold
// it, so it goes to the protocol object and is freed when that is released.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Tool/Thread/winmutex.h"
#include "framework/info.h"

class CInfoMgr : public IInfoMgr {
public:
    // The most points one table holds: as many as a three-octet information object
    // address tells apart. A larger table is refused.
    static constexpr int32_t kMaxCount = 1 << 24;

    explicit CInfoMgr(std::string name);
    CInfoMgr(const CInfoMgr&) = delete;
    CInfoMgr& operator=(const CInfoMgr&) = delete;

    const char* GetName() override;
    int32_t GetStartAddress() override;
    // Moves every point by first minus the old first number; nothing changes when a
    // number would leave the 32-bit range.
    void SetStartAddress(int32_t first) override;
    int32_t GetCount() override;
    // Also records the gap status of GetLastGap.
    IInfo* GetInfo(int32_t index) override;
    IInfo* FindInfo(int32_t number) override;
    // Null only when the table is full or memory ran out.
    IInfo* GetOrCreateInfo(int32_t number) override;
    bool RemoveInfo(int32_t index) override;
    void Clear() override;
    int32_t GetLastGap() override;

    virtual ~CInfoMgr();
    // A new point of the manager's class with an empty name and that number.
    virtual CInfo* CreateInfo(int32_t number) = 0;

    // Gives the manager and all its points to the device.
    void SetOwner(CDevice* owner);
    CDevice* GetOwner() const { return m_owner.load(); }
    // The point at index, or null; the gap status is left alone.
    CInfo* GetInfoLocked(int32_t index);
    // The point of a received object: a monitor creates a missing one, so that it learns
    // every point it sees; any other role only finds.
    CInfo* FindForUpdate(int32_t number);

protected:
    // The rest run under m_mutex, held by the caller.

    // The point with the number, or null with *insertAt where one keeps the order.
    CInfo* Search(int32_t number, size_t* insertAt = nullptr);
    // The point at index, recording the gap status.
    CInfo* GetInfoUnlocked(int32_t index);
    // Null only when the table is full or memory ran out.
    CInfo* GetOrCreateUnlocked(int32_t number);
    // Leaves exactly the numbers first .. first + count - 1, keeping the points that
    // exist. False, with the table unchanged, for a negative or too large count; false
    // with the table partly grown when memory runs out.
    bool SetRange(int32_t count, int32_t first);
    // Frees a point taken out of the table, or hands it to the protocol object.
    void Discard(CInfo* info);

    CWinMutex m_mutex;
    std::vector<CInfo*> m_infos;

private:
    std::atomic<CDevice*> m_owner{nullptr};
    const std::string m_name;
    std::atomic<int32_t> m_first{0};
    std::atomic<int32_t> m_gap{0};
};

// The manager of one point class: Info gives the kind, the class created and the
// property captions. Base lets a protocol put its own layer between CInfoMgr and this.
template <class Info, class Base = CInfoMgr>
class TInfoMgr : public Base {
public:
    using Base::Base;

    InfoKind GetKind() override { return Info::kKind; }
    const char* GetPropertyCaption(int32_t id, int32_t* width) override { return Info::GetPropertyCaption(id, width); }
    CInfo* CreateInfo(int32_t number) override { return new Info(std::string(), number); }
};
