// TDeviceMgr: the devices of one protocol object, in the order they were added, with the
// one pending device that the host fills in before committing it. Every operation holds
// the manager's mutex; the configuration-change broadcasts and the last error text are
// given while it is held (the callback-list mutex is always taken last).
//
// A protocol refines it with how a new device and a device heard by a monitor are made,
// and with which addresses of a received frame pick a device (the link address in the
// 101 build, the common address in the 104 build).
//
// A device removed while the protocol object lives is taken out of the list at once but
// freed only when the protocol object is released: link tasks, monitor readers and the
// host's generators may still hold it or its points.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "Tool/Buffer/sharedbuf.h"
#include "Tool/Thread/winmutex.h"
#include "framework/protocol.h"
#include "framework/texts.h"

template <class Device>
class TDeviceMgr {
public:
    explicit TDeviceMgr(CProtocol* owner) : m_owner(owner) {}
    TDeviceMgr(const TDeviceMgr&) = delete;
    TDeviceMgr& operator=(const TDeviceMgr&) = delete;

    virtual ~TDeviceMgr()
    {
        for (Device* device : m_devices)
            delete device;
        delete m_pending;
    }

    int32_t GetCount()
    {
        CScopedLock lock(m_mutex);
        return int32_t(m_devices.size());
    }

    // Null for an index out of range.
    Device* GetDevice(int32_t index)
    {
        CScopedLock lock(m_mutex);
        return index >= 0 && size_t(index) < m_devices.size() ? m_devices[size_t(index)] : nullptr;
    }

    // Frees an earlier pending device and makes a new one; null when memory ran out.
    Device* NewDevice()
    {
        CScopedLock lock(m_mutex);
        delete m_pending;
        m_pending = nullptr;
        try {
            m_pending = CreateDevice();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return m_pending;
    }

    bool CommitNewDevice()
    {
        CScopedLock lock(m_mutex);
        return AddDevice(m_pending);
    }

    // Appends the device unless CheckDevice refuses it; a refused device is neither added
    // nor freed, so a refused pending device stays pending. The reason of a refusal
    // becomes the owner's last error text.
    bool AddDevice(Device* device)
    {
        CScopedLock lock(m_mutex);
        std::string error;
        bool added = false;
        if (device == nullptr) {
            error = FwText::kNoPendingDevice;
        } else if (!CheckDevice(device, error)) {
            m_devices.push_back(device);
            if (device == m_pending)
                m_pending = nullptr;
            added = true;
        }
        if (m_owner != nullptr) {
            if (added)
                m_owner->GetCallbackList().FireConfigChg();
            else
                m_owner->SetLastError(error);
        }
        return added;
    }

    // True, with the reason in error, when the device may not be added: another device
    // has its address.
    virtual bool CheckDevice(Device* device, std::string& error)
    {
        for (Device* held : m_devices) {
            if (held->GetAddress() == device->GetAddress()) {
                error = FwText::kDuplicateDevice;
                return true;
            }
        }
        return false;
    }

    // False for a device not in the list, the pending one included.
    bool RemoveDevice(IDevice* device)
    {
        if (device == nullptr)
            return false;
        CScopedLock lock(m_mutex);
        const auto found = std::find(m_devices.begin(), m_devices.end(), device);
        if (found == m_devices.end())
            return false;
        Device* removed = *found;
        m_devices.erase(found);
        if (m_owner != nullptr) {
            m_owner->Retire(removed);
            m_owner->GetCallbackList().FireConfigChg();
        } else {
            delete removed;
        }
        return true;
    }

    // The first device that the frame's addresses pick; a monitor makes and adds one
    // for a station it has not heard before. Null otherwise.
    Device* FindOrCreateDevice(int32_t address, int32_t commonAddress)
    {
        CScopedLock lock(m_mutex);
        for (Device* device : m_devices) {
            if (IsAddressedBy(*device, address, commonAddress))
                return device;
        }
        if (m_owner == nullptr || m_owner->GetKind() != kProtocolMonitor)
            return nullptr;
        Device* heard = nullptr;
        try {
            heard = CreateHeardDevice(address, commonAddress);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        if (!AddDevice(heard)) {
            delete heard;
            return nullptr;
        }
        return heard;
    }

    // The device after the given one, the first for null; null after the last and for a
    // device not in the list. A walk over n devices takes n + 1 calls.
    Device* NextDevice(Device* device)
    {
        CScopedLock lock(m_mutex);
        if (device == nullptr)
            return m_devices.empty() ? nullptr : m_devices.front();
        const auto found = std::find(m_devices.begin(), m_devices.end(), device);
        if (found == m_devices.end() || found + 1 == m_devices.end())
            return nullptr;
        return *(found + 1);
    }

    CProtocol* GetOwner() const { return m_owner; }

protected:
    // The pending device of IProtocol::NewDevice.
    virtual Device* CreateDevice() = 0;
    // The device a monitor makes for a station it hears.
    virtual Device* CreateHeardDevice(int32_t address, int32_t commonAddress) = 0;
    // Whether a received frame's addresses pick the device: its IDevice::GetAddress is
    // the frame's address.
    virtual bool IsAddressedBy(Device& device, int32_t address, int32_t /*commonAddress*/)
    {
        return device.GetAddress() == address;
    }

    // For CreateDevice, under the mutex: "Dev" and the device count ("Dev0" first).
    std::string NewDeviceName() { return FwText::kNewDeviceName + std::to_string(m_devices.size()); }
    // The largest IDevice::GetAddress in the list, 0 when it is empty.
    int32_t GetLargestAddress()
    {
        int32_t largest = 0;
        for (Device* device : m_devices)
            largest = std::max(largest, int32_t(device->GetAddress()));
        return largest;
    }
    // For CreateHeardDevice: "Dev-" and the common address.
    static std::string HeardDeviceName(int32_t commonAddress)
    {
        return FormatString(FwText::kHeardDeviceName, commonAddress);
    }

private:
    CWinMutex m_mutex;
    std::vector<Device*> m_devices;
    CProtocol* m_owner;
    Device* m_pending = nullptr;
};
