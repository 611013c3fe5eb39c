// CDevice: the role-independent base of a station device. It knows its protocol object
// and its name; the protocol's device class adds the addresses, the point tables and the
// settings tree.
#pragma once

#include <string>

#include "Tool/Thread/winmutex.h"
#include "framework/interfaces.h"

class CProtocol;

class CDevice : public IDevice {
public:
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // The name belongs to the device and stays valid until the name changes.
    const char* GetName() override;
    // Also what the settings tree shows as the name.
    void SetName(const char* name) override;

    virtual ~CDevice();

    // A copy of the name, for threads that build event sources while the host renames.
    std::string GetNameCopy();
    CProtocol* GetOwner() const { return m_owner; }

protected:
    explicit CDevice(CProtocol* owner = nullptr, std::string name = std::string());

    // The name as the settings tree edits it in place; ApplyName makes it the name, so a
    // rename takes effect with the other settings at IDevice::ApplyParam.
    std::string m_nameSetting;
    void ApplyName();

private:
    CProtocol* m_owner;
    CWinMutex m_nameMutex;
    std::string m_name;
};
