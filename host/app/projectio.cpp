// The project file on disk; see projectio.h.
#include "host/app/projectio.h"

#include "host/app/apptexts.h"
#include "host/app/hostui.h"
#include "host/app/vantreldoc.h"
#include "host/params/projectfile.h"
#include "host/sink/callback.h"
#include "Tool/Buffer/sharedbuf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// These are the progress percentages reported after the frame, after the plug-in has loaded, and
// when done. -1 tells the receiver that progress has ended.
constexpr int kProgressFrame = 10;
constexpr int kProgressProtocol = 30;
constexpr int kProgressDone = 100;
constexpr int kProgressEnd = -1;
// Folders are stored with backslashes whatever the platform, and StoredFolder and ResolvedFolder
// convert in both directions.
constexpr char kStoredSeparator = '\\';

void Report(const TProgress& progress, int percent)
{
    if (progress)
        progress(percent);
}

// This adapts progress reporting to the callback of SerializeProjectSections. The context is the
// caller's TProgress, which is only read and must outlive the call.
void ReportSections(void* context, int percent)
{
    Report(*static_cast<const TProgress*>(context), percent);
}

QString ProjectFolder(const std::string& projectPath)
{
    return QFileInfo(QString::fromStdString(projectPath)).absolutePath();
}

// The document as on disk: configuration changes that the plug-in reported while the
// file was read or before it was written are part of it.
void MarkSaved(CVantrelDoc& doc)
{
    if (CallBack* sink = doc.GetCallBack())
        sink->TakeConfigChanges();
    doc.SetModifiedFlag(false);
}

void TellSections(TSectionsResult result)
{
    if (result == TSectionsResult::Mismatch)
        Prompt(AppText::kSectionsMismatch);
    else if (result == TSectionsResult::FormatError)
        Prompt(AppText::kFileFormatError);
}

} // namespace

std::string StoredFolder(const std::string& projectPath, const std::string& folder)
{
    // A project whose plug-in never loaded has no folder yet.
    if (folder.empty())
        return folder;
    // An absolute folder becomes relative to the project's folder. For example, a project
    // /home/u/p/a.prj with folder /home/u/p/data is stored as "data\", and the project folder
    // itself becomes ".\". A relative folder keeps its text apart from the separators.
    QString stored = QString::fromStdString(folder);
    if (QDir::isAbsolutePath(stored)) {
        stored = QDir(ProjectFolder(projectPath)).relativeFilePath(stored);
        if (stored.isEmpty())
            stored = QStringLiteral(".");
    }
    stored.replace('/', kStoredSeparator);
    if (!stored.endsWith(kStoredSeparator))
        stored += kStoredSeparator;
    return stored.toStdString();
}

// For example, "data\" with project /home/u/p/a.prj gives /home/u/p/data/. cleanPath also removes
// ".." steps, and an empty stored folder resolves to the project folder with a trailing slash.
std::string ResolvedFolder(const std::string& projectPath, const std::string& stored)
{
    QString folder = QString::fromStdString(stored);
    folder.replace(kStoredSeparator, '/');
    if (!QDir::isAbsolutePath(folder))
        folder = QDir::cleanPath(ProjectFolder(projectPath) + '/' + folder);
    if (!folder.endsWith('/'))
        folder += '/';
    return folder.toStdString();
}

bool WriteProjectFile(CVantrelDoc& doc, const std::string& path, const TProgress& progress)
{
    Report(progress, 0);
    // The document takes the new path even when the save fails further down.
    doc.SetPathName(path);
    TProjectFrame frame{doc.GetFileVersion(), doc.GetProtocolKind(), doc.GetDllName(),
                        StoredFolder(path, doc.GetStorageFolder())};
    CArchive ar;
    // The whole file is built in memory first, so a failed section leaves nothing on disk to undo.
    SerializeProjectFrame(ar, frame);
    Report(progress, kProgressFrame);
    const TSectionsResult sections = SerializeProjectSections(ar, doc.GetProtocol(), frame.version, ReportSections,
                                                              const_cast<TProgress*>(&progress));
    Report(progress, kProgressDone);
    Report(progress, kProgressEnd);

    // The old file is replaced only by a complete new one.
    // Unbuffered, so that a short write shows at once and the temporary file is dropped.
    QSaveFile file(QString::fromStdString(path));
    if (sections != TSectionsResult::Ok) {
        // Sections cut short: the file on disk stays as it was, the project modified.
        TellSections(sections);
        file.cancelWriting();
        return false;
    }
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (written) {
        // A short write or a device error cancels the save, which makes the commit below fail and
        // discard the temporary file.
        written = file.write(ar.Bytes().data(), qint64(ar.Bytes().size())) == qint64(ar.Bytes().size()) &&
                  file.error() == QFileDevice::NoError;
        if (!written)
            file.cancelWriting();
        // commit is evaluated first so that it is called even after a failed write.
        written = file.commit() && written;
    }
    if (!written) {
        // kSaveFailed is filled with the path and then QSaveFile's error text.
        Prompt(FormatString(AppText::kSaveFailed, path.c_str(), file.errorString().toStdString().c_str()),
               doc.GetTitle(), PromptButtons::Ok, PromptIcon::Warning);
        return false;
    }
    // The document is marked saved only after the commit has succeeded.
    MarkSaved(doc);
    return true;
}

bool ReadProjectFile(CVantrelDoc& doc, const std::string& path, const TProgress& progress)
{
    QFile file(QString::fromStdString(path));
    // An unreadable file returns false without any prompt or progress report, so the caller has to
    // tell the user.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    Report(progress, 0);
    doc.SetPathName(path);
    CArchive ar(std::string_view(bytes.constData(), size_t(bytes.size())));
    TProjectFrame frame;
    try {
        // Only the frame can throw here. A bad frame leaves the document unchanged apart from its
        // path.
        SerializeProjectFrame(ar, frame);
    } catch (const CArchiveError&) {
        Report(progress, kProgressEnd);
        Prompt(AppText::kFileFormatError);
        return false;
    }
    doc.SetFileVersion(frame.version);
    Report(progress, kProgressFrame);
    // The plug-in folder is resolved against this file's own location, so a project with a
    // relative folder still finds its plug-in after being moved together with it.
    doc.LoadProtocol(ResolvedFolder(path, frame.folder), frame.plugin, frame.kind, false);
    Report(progress, kProgressProtocol);
    const TSectionsResult result = SerializeProjectSections(ar, doc.GetProtocol(), frame.version, ReportSections,
                                                            const_cast<TProgress*>(&progress));
    // After a format error, progress never reaches 100 and only the end signal is sent; a mismatch
    // still reports done.
    if (result != TSectionsResult::FormatError)
        Report(progress, kProgressDone);
    Report(progress, kProgressEnd);
    TellSections(result);
    // The document is marked unmodified whatever the sections result was.
    MarkSaved(doc);
    // Success depends only on whether a protocol was loaded. A section mismatch or format error
    // has already been shown to the user and still returns true when a protocol exists.
    return doc.GetProtocol() != nullptr;
}
