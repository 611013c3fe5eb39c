// Helpers of the point-table tests: workbooks made by python3-openpyxl and python3-xlwt
// from a JSON description (makebook.py), files read back with openpyxl, and a folder
// of their own for each test program.
#pragma once

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

#include "tests/common/testpath.h"

namespace booktest {

// Runs the Debian interpreter on a script with stdin; stdout, or empty with ok false.
inline QString RunPython(const QString& script, const QStringList& args, const QByteArray& input, bool* ok)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + args);
    python.write(input);
    python.closeWriteChannel();
    python.waitForFinished(60000);
    *ok = python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
    if (!*ok)
        qWarning("%s", python.readAllStandardError().constData());
    return QString::fromUtf8(python.readAllStandardOutput());
}

// Writes a workbook: format "xlsx" or "xls", strings "inline", "shared" or "rich".
inline bool MakeBook(const QString& path, const QString& format, const QJsonArray& sheets,
                     const QString& strings = QStringLiteral("inline"))
{
    const QJsonObject spec{{"format", format}, {"path", path}, {"sheets", sheets}, {"strings", strings}};
    bool ok = false;
    RunPython(QString::fromStdString(TestPath(CORVEXA_MAKEBOOK_PY)), {}, QJsonDocument(spec).toJson(), &ok);
    return ok;
}

inline QJsonObject Sheet(const QString& name, const QJsonArray& rows)
{
    return QJsonObject{{"name", name}, {"rows", rows}};
}

// Every sheet of an ".xlsx" as openpyxl reads it: {name: [[cell, ...], ...]}, numbers
// as JSON numbers.
inline QJsonObject ReadBook(const QString& path, bool* ok)
{
    static const char kScript[] =
        "import json, sys, openpyxl\n"
        "book = openpyxl.load_workbook(sys.argv[1])\n"
        "out = {ws.title: [[c for c in row] for row in ws.iter_rows(values_only=True)] for ws in book.worksheets}\n"
        "print(json.dumps({'sheets': out, 'order': book.sheetnames}))\n";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kScript), path});
    python.waitForFinished(60000);
    *ok = python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

} // namespace booktest
