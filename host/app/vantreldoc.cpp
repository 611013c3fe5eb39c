/*
 * Runs one project's plug-in life cycle and its project-wide commands. LoadProtocol checks the
 * storage folder, releases any earlier protocol object and resolves the stored plug-in name to a
 * library in the plug-in folder. It creates the protocol object through the library's entry
 * symbol, then attaches the sink, the windows and the callback in that order. UnloadProtocol
 * undoes this: generators stop, windows drop protocol-made objects, the sink is detached, closed
 * and deleted with its hub, and the protocol object is stopped and released. The hub's callback
 * feeds configuration changes into the modification counter.
 */
#include "host/app/vantreldoc.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <dlfcn.h>

#include "host/app/dllcache.h"
#include "host/app/hostui.h"
#include "host/app/sinkhub.h"
#include "host/sim/threadregistry.h"
#include "host/sink/callback.h"
#include "host/store/storetexts.h"

namespace {

bool EndsWith(const std::string& text, const std::string& end)
{
    // False when the text is shorter than the ending; otherwise only its tail is compared, so
    // "a.so" ends with ".so".
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder.push_back('/');
    return folder;
}

// A plug-in name that could leave the plug-in folder.
bool LeavesFolder(const std::string& name)
{
    // Any "/" or "\" or any ".." rejects the name, e.g. "../x" or "sub/x".
    return name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
           name.find("..") != std::string::npos;
}

} // namespace

CVantrelDoc::CVantrelDoc()
{
    CreateSink();
}

CVantrelDoc::~CVantrelDoc()
{
    UnloadProtocol();
}

void CVantrelDoc::CreateSink()
{
    // The hub is a member reset with or before the document, so this captured pointer never
    // outlives it.
    m_hub = std::make_unique<CSinkHub>([this](int32_t changes) {
        m_modified += changes;
        if (m_refreshTitles)
            m_refreshTitles();
    });
    m_sink = std::make_unique<CallBack>(m_hub.get());
    // The sink posts through the hub and the hub hands events back to the sink; UnloadProtocol
    // cuts this link before deleting either.
    m_hub->SetSink(m_sink.get());
}

void CVantrelDoc::SetModifiedFlag(bool modified)
{
    m_modified = modified ? m_modified + 1 : 0;
    if (m_refreshTitles)
        m_refreshTitles();
}

bool CVantrelDoc::SaveModified()
{
    if (m_modified == 0)
        return true;
    switch (Prompt(AppText::kSaveChanges, m_title, PromptButtons::YesNoCancel, PromptIcon::Question)) {
    case kAnswerNo:
        return true;
    case kAnswerYes:
        // With no save command bound, Yes keeps the project open.
        return m_save && m_save(this);
    default:
        return false;
    }
}

bool CVantrelDoc::CheckStorageFolder(const std::string& folder)
{
    if (QFileInfo(QString::fromStdString(folder)).isDir())
        return false;
    const int answer = Prompt(FormatString(AppText::kStorageFolderInvalid, folder.c_str()), m_title,
                              PromptButtons::YesNo, PromptIcon::Question);
    if (answer == kAnswerYes) {
        const std::optional<std::string> chosen = GetHostUi().browseFolder(m_storageFolder);
        if (!chosen)
            return false;
        m_storageFolder = WithSlash(*chosen);
        Prompt(AppText::kStorageFolderChosen + m_storageFolder);
        return true;
    }
    const QFileInfo project(QString::fromStdString(m_pathName));
    // Answering No uses a folder beside the project named by its base name, e.g. /p/site.cxs gives
    // /p/site/, created if absent.
    m_storageFolder = WithSlash((project.path() + "/" + project.completeBaseName()).toStdString());
    QDir().mkpath(QString::fromStdString(m_storageFolder));
    return true;
}

void CVantrelDoc::LoadProtocol(const std::string& storageFolder, const std::string& dllName, int32_t kind,
                               bool showSettings)
{
    // A true result leaves the replacement in m_storageFolder; otherwise the folder passed in is
    // used.
    const std::string folder = CheckStorageFolder(storageFolder) ? m_storageFolder : storageFolder;
    // The old protocol object goes before the new plug-in loads; the sink is kept.
    if (m_protocol != nullptr) {
        CThreadRegistry::Instance().StopOwnedBy(this);
        if (m_sink)
            m_protocol->RemoveCallback(m_sink.get());
        m_protocol->Release();
        m_protocol = nullptr;
    }
    m_module = nullptr;
    // A project of the Windows build names "X.dll"; this build's plug-in is "X.so".
    std::string base = dllName;
    // Either extension is cut, so a name with either one or none yields the same base, and the
    // stored name is rebuilt with the stored extension.
    if (EndsWith(base, AppText::kStoredLibraryExtension))
        base.resize(base.size() - std::string(AppText::kStoredLibraryExtension).size());
    else if (EndsWith(base, AppText::kLibraryExtension))
        base.resize(base.size() - std::string(AppText::kLibraryExtension).size());
    const std::string path = GetPluginFolder() + base + AppText::kLibraryExtension;
    // Checked on the name as given, before anything is loaded; the message shows the built path.
    if (LeavesFolder(dllName)) {
        Prompt(FormatString(AppText::kInvalidLibrary, path.c_str()));
        return;
    }
    int error = 0;
    std::string reason;
    m_module = LoadCachedLibrary(path, &error, &reason);
    if (m_module == nullptr) {
        Prompt(FormatString(AppText::kCannotLoadLibrary, unsigned(error), path.c_str()) + "\n" + reason);
        return;
    }
    const auto entry = reinterpret_cast<GetProtocolInstanceFunc>(dlsym(m_module, kProtocolEntryName));
    if (entry == nullptr) {
        Prompt(FormatString(AppText::kInvalidLibrary, path.c_str()));
        return;
    }
    IProtocol* protocol = nullptr;
    entry(&protocol, kind);
    if (protocol == nullptr) {
        Prompt(AppText::kUnsupportedProtocol);
        return;
    }
    // The document's protocol fields change only once the entry point returns an object; every
    // earlier failure returns with m_protocol null.
    m_protocol = protocol;
    m_kind = kind;
    m_dllName = base + AppText::kStoredLibraryExtension;
    m_storageFolder = folder;
    if (!m_sink)
        CreateSink();
    // The sink knows the storage folder and the windows are attached before AddCallback lets the
    // protocol report.
    m_sink->Attach(m_storageFolder);
    if (m_attachViews)
        m_attachViews(this);
    m_protocol->AddCallback(m_sink.get());
    if (m_refreshTitles)
        m_refreshTitles();
    if (showSettings && m_showSettings)
        m_showSettings(this);
}

void CVantrelDoc::UnloadProtocol()
{
    // With nothing loaded and no sink, a repeat call, such as the destructor's after an unload,
    // does nothing.
    if (m_protocol == nullptr && !m_sink)
        return;
    uint64_t dropped = 0;
    {
        CWaitCursor wait;
        // Generators stop first, then the windows release what the protocol object made while both
        // still exist.
        CThreadRegistry::Instance().StopOwnedBy(this);
        if (m_releaseProtocolObjects)
            m_releaseProtocolObjects();
        if (m_sink) {
            if (m_protocol != nullptr)
                m_protocol->RemoveCallback(m_sink.get());
            dropped = m_sink->CloseRecordFile();
            // Queued events are dropped and the hub's pointer cleared before the sink is deleted,
            // so no late event reaches it.
            m_hub->RemovePosted();
            m_hub->SetSink(nullptr);
            m_sink.reset();
            m_hub.reset();
        }
        if (m_protocol != nullptr) {
            m_protocol->Stop();
            m_protocol->Release();
            m_protocol = nullptr;
        }
    }
    // The output window goes with the sink: frames the record file lost are told in a message.
    if (dropped > 0)
        Prompt(FormatString(StoreText::kFramesDropped, static_cast<unsigned long long>(dropped)));
}

bool CVantrelDoc::IsCommandEnabled(DocCommand command)
{
    switch (command) {
    case kCmdStart:
        return m_protocol != nullptr && m_protocol->GetState() != kStateRunning;
    case kCmdPause:
        return m_protocol != nullptr && m_protocol->GetState() == kStateRunning;
    case kCmdStop:
        return m_protocol != nullptr && m_protocol->GetState() != kStateStopped;
    case kCmdComSet:
    case kCmdDevSet:
    case kCmdClearNames:
        return m_protocol != nullptr;
    case kCmdImportPoints:
    case kCmdExportPoints:
    case kCmdCopyPath:
    case kCmdOpenFolder:
        return true;
    }
    return false;
}

void CVantrelDoc::RunCommand(DocCommand command)
{
    switch (command) {
    case kCmdStart:
        Start();
        break;
    case kCmdPause:
        if (m_protocol != nullptr)
            m_protocol->Pause(true);
        break;
    case kCmdStop:
        Stop();
        break;
    case kCmdClearNames:
        ClearPointNames();
        break;
    case kCmdCopyPath:
        CopyPath();
        break;
    case kCmdOpenFolder:
        GetHostUi().openFolder(m_storageFolder);
        break;
    default:
        break;
    }
}

void CVantrelDoc::Start()
{
    if (m_protocol == nullptr)
        return;
    CWaitCursor wait;
    // A stopped protocol starts and shows its last error on failure; a paused one resumes; a
    // running one is left alone.
    switch (m_protocol->GetState()) {
    case kStateStopped:
        if (!m_protocol->Start())
            Prompt(m_protocol->GetLastError());
        break;
    case kStatePaused:
        m_protocol->Pause(false);
        break;
    default:
        break;
    }
}

void CVantrelDoc::Stop()
{
    if (m_protocol == nullptr)
        return;
    CWaitCursor wait;
    m_protocol->Stop();
    if (m_sink)
        m_sink->FlushPages();
}

void CVantrelDoc::ClearPointNames()
{
    if (m_protocol == nullptr)
        return;
    for (int32_t kind : {kInfoYc, kInfoYx, kInfoYk}) {
        // Devices are walked from 0 until GetDevice returns null, points likewise until GetInfo
        // returns null; a device without that manager is skipped.
        for (int32_t d = 0; IDevice* device = m_protocol->GetDevice(d); ++d) {
            IInfoMgr* points = device->GetInfoMgr(kind);
            for (int32_t i = 0; points != nullptr && points->GetInfo(i) != nullptr; ++i)
                points->GetInfo(i)->SetName("");
        }
    }
}

void CVantrelDoc::CopyPath()
{
    // The clipboard needs a GUI application; under a core-only application this does nothing.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromStdString(m_pathName));
}
