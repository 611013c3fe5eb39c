// The dialogs that move frames in and out of a stopped run: "导出通讯数据" writes the
// record store as text lines, "导入通讯数据" feeds lines of typed text or a file by a line
// template, "历史数据回放" feeds an earlier record file. Each feeds or writes on the GUI
// thread with the wait cursor. A failure is reported and the dialog stays open.
#pragma once

#include <functional>
#include <string>

#include "host/filter/recordfeed.h"
#include "host/widgets/dialogex.h"

class QButtonGroup;
class QDateTime;
class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

// A picker's local date and time as a time stamp (daylight saving by the zone's rules).
CTimeVal LocalTimeStamp(const QDateTime& when);

// Asks for a file: gives its path, or an empty text when the user cancels.
using FileChooser = std::function<QString()>;

// A start time with an end time or a duration in seconds.
class CTimeRangeBox : public QWidget {
    Q_OBJECT
public:
    explicit CTimeRangeBox(QWidget* parent);
    FrameTimeRange Range() const;
    void SetEnabled(bool enabled);

    QDateTimeEdit* Start() const { return m_start; }
    QRadioButton* EndChoice() const { return m_endChoice; }
    QRadioButton* DurationChoice() const { return m_durationChoice; }
    QDateTimeEdit* End() const { return m_end; }
    QSpinBox* Duration() const { return m_duration; }

private:
    void UpdateEnabling();

    bool m_enabled = true;
    QDateTimeEdit* m_start;
    QRadioButton* m_endChoice;
    QRadioButton* m_durationChoice;
    QDateTimeEdit* m_end;
    QSpinBox* m_duration;
};

class CCommDataExportDlg : public CDialogEx {
    Q_OBJECT
public:
    CCommDataExportDlg(CallBack* sink, QWidget* parent);

    void SetFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    ExportRange Range() const;
    void accept() override;

    QRadioButton* AllChoice() const { return m_all; }
    QRadioButton* PagesChoice() const { return m_pages; }
    QRadioButton* TimeChoice() const { return m_time; }
    QSpinBox* StartPage() const { return m_startPage; }
    QRadioButton* EndPageChoice() const { return m_endPageChoice; }
    QRadioButton* PageCountChoice() const { return m_pageCountChoice; }
    QSpinBox* EndPage() const { return m_endPage; }
    QSpinBox* PageCount() const { return m_pageCount; }
    CTimeRangeBox* TimeRange() const { return m_timeRange; }

private:
    void UpdateEnabling();

    CallBack* m_sink;
    FileChooser m_chooser;
    QRadioButton* m_all;
    QRadioButton* m_pages;
    QRadioButton* m_time;
    QSpinBox* m_startPage;
    QRadioButton* m_endPageChoice;
    QRadioButton* m_pageCountChoice;
    QSpinBox* m_endPage;
    QSpinBox* m_pageCount;
    CTimeRangeBox* m_timeRange;
};

class CCommDataInportDlg : public CDialogEx {
    Q_OBJECT
public:
    CCommDataInportDlg(CallBack* sink, IProtocol* protocol, QWidget* parent);

    void SetFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    // "文件输入...": reads the chosen file and shows its first lines.
    void ChooseFile();
    bool OpenFile(const QString& path);
    void ClearContent();
    void accept() override;
    bool FileMode() const { return !m_file.isEmpty(); }

    QPlainTextEdit* Content() const { return m_content; }
    QLineEdit* Format() const { return m_format; }
    QToolButton* MacroButton() const { return m_macro; }

private:
    CallBack* m_sink;
    IProtocol* m_protocol;
    FileChooser m_chooser;
    QString m_file;
    std::string m_fileText;
    QPlainTextEdit* m_content;
    QLineEdit* m_format;
    QToolButton* m_macro;
};

class CHistoryFilmDlg : public CDialogEx {
    Q_OBJECT
public:
    CHistoryFilmDlg(CallBack* sink, IProtocol* protocol, const QString& folder, QWidget* parent);

    void SetFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    void Browse();
    void accept() override;
    int Fed() const { return m_fed; }

    QLineEdit* FileName() const { return m_name; }
    QRadioButton* AllChoice() const { return m_all; }
    QRadioButton* RangeChoice() const { return m_some; }
    CTimeRangeBox* TimeRange() const { return m_timeRange; }

private:
    CallBack* m_sink;
    IProtocol* m_protocol;
    QString m_folder;
    FileChooser m_chooser;
    int m_fed = 0;
    QLineEdit* m_name;
    QRadioButton* m_all;
    QRadioButton* m_some;
    CTimeRangeBox* m_timeRange;
};
