// CCallbackList: the host callbacks of one protocol object. Every report of the plug-in
// to the host is a broadcast over this list, made on the reporting thread while the list
// is locked, so the broadcasts of one protocol object never overlap.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Tool/Thread/winmutex.h"
#include "framework/interfaces.h"

// The sequence-of-events text of a change at a time: SOE[2012-03-04 08:30:00:125]合.
std::string SoeText(const CTimeVal& time, bool close);

class CCallbackList {
public:
    CCallbackList() = default;
    CCallbackList(const CCallbackList&) = delete;
    CCallbackList& operator=(const CCallbackList&) = delete;

    // False when the callback is already registered.
    bool Add(ICallback* callback);
    // False when the callback is not registered; the others keep their order.
    bool Remove(ICallback* callback);
    int32_t GetCount();

    void FireCommData(CDataNode* record);
    void FireInfoChg(IDevice* device, IInfo* info, int32_t kind);
    void FireEvent(const EventRecord* record);
    void FireConfigChg();
    void FireOutput(std::string_view text, int32_t level);
    // A status event (point -1, no source, category 1); an empty text raises nothing.
    void FireStatusText(std::string_view text);
    // A sequence-of-events event (category 2) stamped with time; null times mean now.
    void FireSoeEvent(const CTimeVal* time, int32_t number, std::string_view source, const CTimeVal* eventTime,
                      bool close);

private:
    // Calls every registered callback in registration order, under the lock. Callbacks
    // must not add or remove callbacks; one that does anyway does not break the walk:
    // a removed callback is skipped from then on and the list is tidied afterwards.
    template <typename Call>
    void Broadcast(const Call& call);

    std::vector<ICallback*> m_callbacks;
    CWinMutex m_mutex;
    int m_depth = 0;        // broadcasts in progress on the locking thread
    bool m_removed = false; // entries were cleared during a broadcast
};
