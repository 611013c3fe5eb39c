// CDataProductor: one kind of value generation, a list of nodes and one worker thread
// that ticks every 100 ms and fires every node whose period has run out.
//
// Threads: the GUI thread constructs and destroys a productor and calls AddNode,
// RemoveNode, Clear and Stop; the worker calls Tick, which fires the nodes and with them
// the plug-in's IInfo::SetValue, under the productor's mutex. A stop clears the running
// flag, wakes the worker and joins it, never while holding that mutex and never from the
// worker; once it returns no tick runs until a new worker starts, so the points written
// may be released. AddNode starts a worker whenever none runs.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "host/sim/infonodes.h"
#include "host/sim/threadregistry.h"

class CProductorBase : public CThreadBase {
public:
    static constexpr int kTickMs = 100;

    // Manual: no worker is ever started, the owner calls Tick itself (tests).
    enum class Ticking { Worker, Manual };

    CProductorBase(const void* owner, Ticking ticking);
    ~CProductorBase() override;

    void Stop() override;
    // One pass over the nodes: each whose period has run out fires once.
    virtual void Tick() = 0;
    bool IsWorking() const { return m_worker.joinable(); }

protected:
    // Starts the worker unless one runs (or ticks are manual).
    void StartWorker();
    // The derived productor's destructor stops before its nodes go.
    CRandomSequence m_random;

private:
    void Run();

    const Ticking m_ticking;
    std::thread m_worker;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_running = false;
};

template <class T>
class CDataProductor : public CProductorBase {
    static_assert(std::is_base_of_v<CInfoNode, T>);

public:
    explicit CDataProductor(const void* owner, Ticking ticking = Ticking::Worker) : CProductorBase(owner, ticking) {}
    ~CDataProductor() override { Stop(); }

    // Replaces the point's node by a copy of this one, appended with counter 0; a node
    // that no tick can run is refused (false).
    bool AddNode(const T& node)
    {
        if (!node.IsRunnable())
            return false;
        RemoveNode(node.m_target);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_nodes.push_back(node);
            m_nodes.back().m_counter = 0;
        }
        StartWorker();
        return true;
    }

    // Removes the point's node (a null point: none); the last one stops the worker.
    bool RemoveNode(IInfo* point)
    {
        if (point == nullptr)
            return false;
        bool empty = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto found = std::find_if(m_nodes.begin(), m_nodes.end(),
                                            [point](const T& node) { return node.m_target == point; });
            if (found == m_nodes.end())
                return false;
            m_nodes.erase(found);
            empty = m_nodes.empty();
        }
        if (empty)
            Stop();
        return true;
    }

    // Removes every node and stops the worker.
    void Clear()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_nodes.clear();
        }
        Stop();
    }

    void Tick() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (T& node : m_nodes) {
            const int32_t counted = node.m_counter++;
            if (counted >= node.m_period) {
                node.m_counter = 0;
                node.Produce(m_random);
            }
        }
    }

    // A copy of the nodes, for a look from the GUI thread.
    std::vector<T> GetNodes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nodes;
    }

private:
    std::mutex m_mutex;
    std::vector<T> m_nodes;
};
