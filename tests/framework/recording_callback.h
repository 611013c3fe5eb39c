// A host callback for tests that keeps a copy of everything it is told.
#pragma once

#include <string>
#include <vector>

#include "framework/interfaces.h"

// One event as recorded, with its source and text copied out of the record's buffers.
struct RecordedEvent {
    int32_t number;
    int32_t category;
    std::string source;
    std::string text;
    CTimeVal time;
};

// Keeps everything it is told in public members that tests read directly. With a log, each call
// also appends "name:what", so the order of calls across several callbacks can be checked.
class CRecordingCallback : public ICallback {
public:
    // Each call is also appended to log, prefixed with the name, when one is given.
    explicit CRecordingCallback(std::string name = "", std::vector<std::string>* log = nullptr)
        : m_name(std::move(name)), m_log(log)
    {
    }
    virtual ~CRecordingCallback() = default;

    // Stores the frame's raw bytes as a string, using its length, so zero bytes are kept.
    void OnCommData(CDataNode* record) override
    {
        m_frames.emplace_back(reinterpret_cast<const char*>(record->GetData()), record->GetLength());
        Log("frame");
    }
    // Only the last device and point are kept, while every kind is appended.
    void OnInfoChg(IDevice* device, IInfo* info, int32_t kind) override
    {
        m_lastDevice = device;
        m_lastInfo = info;
        m_infoKinds.push_back(kind);
        Log("info");
    }
    // Logged under the event's own text rather than a fixed word.
    void OnEvent(const EventRecord* record) override
    {
        m_events.push_back({record->m_number, record->m_category, Text(record->m_source), Text(record->m_text),
                            record->m_time});
        Log(Text(record->m_text));
    }
    void OnConfigChg() override
    {
        ++m_configChanges;
        Log("config");
    }
    void OnOutput(const OutputRecord* record) override
    {
        m_outputs.push_back(Text(record->m_text));
        m_outputLevels.push_back(record->m_level);
        m_outputTimes.push_back(record->m_time);
        Log("output");
    }

    // Event texts in the order the events arrived.
    std::vector<std::string> EventTexts() const
    {
        std::vector<std::string> texts;
        for (const RecordedEvent& e : m_events)
            texts.push_back(e.text);
        return texts;
    }

    static std::string Text(const ShardBufNode& node)
    {
        return std::string(reinterpret_cast<const char*>(node.GetData()), node.GetLength());
    }

    std::vector<std::string> m_frames;
    std::vector<int32_t> m_infoKinds;
    IDevice* m_lastDevice = nullptr;
    IInfo* m_lastInfo = nullptr;
    std::vector<RecordedEvent> m_events;
    int m_configChanges = 0;
    std::vector<std::string> m_outputs;
    std::vector<int32_t> m_outputLevels;
    std::vector<CTimeVal> m_outputTimes;

private:
    // Nothing is written without a log. For example, the name "a" and a frame give "a:frame".
    void Log(const std::string& what)
    {
        if (m_log != nullptr)
            m_log->push_back(m_name + ":" + what);
    }

    std::string m_name;
    std::vector<std::string>* m_log;
};
