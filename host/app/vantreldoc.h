// CVantrelDoc: one open project. It loads the protocol plug-in the project names, owns
// the protocol object and the callback sink with its GUI-thread hub, and carries the
// commands that act on the whole project (start, pause, stop, clearing point names,
// copying the project path, opening the storage folder) with their enabling rules.
//
// Paths are held with "/" and folders end in "/"; a stored plug-in name "X.dll" loads
// "X.so" from the plug-in folder beside the program. Modification is a counter (0:
// saved); configuration changes reported by the plug-in reach it on the GUI thread.
//
// Threads: GUI thread only. The protocol object calls the sink from its own threads and
// from inside Start, Pause and Stop; the sink's lock is never held across a call into
// the protocol object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/interfaces.h"
#include "host/app/apptexts.h"

class CallBack;
class CSinkHub;

class CVantrelDoc {
public:
    static constexpr int32_t kCurrentFileVersion = 3;

    CVantrelDoc();
    CVantrelDoc(const CVantrelDoc&) = delete;
    CVantrelDoc& operator=(const CVantrelDoc&) = delete;
    virtual ~CVantrelDoc();

    // Creates and attaches the protocol object of the named plug-in; success shows as a
    // protocol object. Failures are told through the prompt function.
    void LoadProtocol(const std::string& storageFolder, const std::string& dllName, int32_t kind, bool showSettings);
    // Stops this document's generators, removes the sink, closes its record file and
    // deletes it, stops and releases the protocol object; then tells in a message the
    // frames that the record file lost because they could not be written.
    void UnloadProtocol();
    // Makes sure the storage folder is an existing folder; true when it replaced it.
    bool CheckStorageFolder(const std::string& folder);

    IProtocol* GetProtocol() const { return m_protocol; }
    CallBack* GetCallBack() const { return m_sink.get(); }
    CSinkHub* GetSinkHub() const { return m_hub.get(); }
    int32_t GetProtocolKind() const { return m_kind; }
    const std::string& GetStorageFolder() const { return m_storageFolder; }
    const std::string& GetDllName() const { return m_dllName; }
    int32_t GetFileVersion() const { return m_fileVersion; }
    void SetFileVersion(int32_t version) { m_fileVersion = version; }
    const std::string& GetPathName() const { return m_pathName; }
    void SetPathName(const std::string& path) { m_pathName = path; }
    const std::string& GetTitle() const { return m_title; }
    void SetTitle(const std::string& title) { m_title = title; }

    // true adds 1 to the counter, false sets it to 0; then the titles are refreshed.
    void SetModifiedFlag(bool modified);
    int32_t GetModifiedCount() const { return m_modified; }
    // Asks "是否保存配置?" while modified; false keeps the project open.
    bool SaveModified();

    bool IsCommandEnabled(DocCommand command);
    // Runs one of the document's own commands (start, pause, stop, clear names, copy
    // path, open folder); the dialog commands belong to the windows.
    void RunCommand(DocCommand command);

    // Bound by the shell: titles refreshed; the project's windows attach to the loaded
    // document (after the sink knows its run, before it receives reports); the set-up
    // dialogs shown after a new project's load; the save command.
    std::function<void()> m_refreshTitles;
    std::function<void(CVantrelDoc*)> m_attachViews;
    std::function<void(CVantrelDoc*)> m_showSettings;
    std::function<bool(CVantrelDoc*)> m_save;
    // Bound by the windows that hold the sink or objects the protocol object made (the live
    // filter's filters): run at an unload while the sink and the protocol still exist.
    std::function<void()> m_releaseProtocolObjects;

private:
    void CreateSink();
    void Start();
    void Stop();
    void ClearPointNames();
    void CopyPath();

    void* m_module = nullptr;
    IProtocol* m_protocol = nullptr;
    std::unique_ptr<CallBack> m_sink;
    std::unique_ptr<CSinkHub> m_hub;
    int32_t m_kind = 0;
    int32_t m_fileVersion = kCurrentFileVersion;
    std::string m_dllName;
    std::string m_storageFolder;
    std::string m_pathName;
    std::string m_title;
    int32_t m_modified = 0;
};
