// CThreadBase and CThreadRegistry: the simulation generators' productors and their one
// process-wide list. A productor registers itself for the document that owns it; the
// registry stops every productor at program exit, or only those of one document when
// that document unloads its protocol object, so closing one project leaves the
// generators of the others running.
//
// Threads: registering, unregistering and the stops happen on the GUI thread; the list
// is guarded by its own mutex, held only for one register, unregister or read, never
// while a productor is stopped.
#pragma once

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

class CThreadBase {
public:
    // Registers the productor for its owner (the document).
    explicit CThreadBase(const void* owner);
    CThreadBase(const CThreadBase&) = delete;
    CThreadBase& operator=(const CThreadBase&) = delete;
    // Unregisters; the derived productor stops its worker before.
    virtual ~CThreadBase();

    // Stops the worker and waits for it; the nodes stay.
    virtual void Stop() = 0;
    const void* GetOwner() const { return m_owner; }

private:
    const void* m_owner;
};

class CThreadRegistry {
public:
    static CThreadRegistry& Instance();

    // A productor already listed moves to the end.
    void Register(CThreadBase* productor);
    void Unregister(CThreadBase* productor);
    size_t GetCount();
    // Stops every registered productor (program exit).
    void StopAll();
    // Stops the productors registered for one owner.
    void StopOwnedBy(const void* owner);

private:
    CThreadRegistry() = default;
    // Entry i, or null past the end.
    CThreadBase* At(size_t i);

    std::mutex m_mutex;
    std::vector<CThreadBase*> m_productors;
};
