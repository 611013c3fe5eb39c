/*
 * Guards a device's name with a mutex and keeps a settings copy beside it: SetName changes both
 * together, while ApplyName makes the edited setting the live name.
 */
#include "framework/device.h"

#include <utility>

CDevice::CDevice(CProtocol* owner, std::string name) : m_nameSetting(name), m_owner(owner), m_name(std::move(name)) {}

CDevice::~CDevice() = default;

const char* CDevice::GetName()
{
    CScopedLock lock(m_nameMutex);
    return m_name.c_str();
}

void CDevice::SetName(const char* name)
{
    CScopedLock lock(m_nameMutex);
    m_name = name != nullptr ? name : "";
    m_nameSetting = m_name;
}

std::string CDevice::GetNameCopy()
{
    CScopedLock lock(m_nameMutex);
    return m_name;
}

void CDevice::ApplyName()
{
    CScopedLock lock(m_nameMutex);
    m_name = m_nameSetting;
}
