// The project window: one open project as a page of the main window's tab groups. It
// owns the project's document, is filled by its project view, shows the project's
// title ("*" while modified), kind icon and a four-line tooltip on its tab, runs the
// document's commands, and asks "是否退出?" before a loaded project closes. Closing lets
// the view go of the sink, then the document unloads its plug-in. GUI thread only.
#pragma once

#include "host/widgets/mdiframes.h"

#include <memory>

class CVantrelDoc;
class CVantrelView;

class CVantrelFrame : public CMDIChildFrame {
    Q_OBJECT
public:
    explicit CVantrelFrame(QWidget* parent);
    ~CVantrelFrame() override;

    CVantrelView* View() const { return m_view; }
    // The project's document, loaded or not.
    CVantrelDoc* OwnDocument() const { return m_doc.get(); }
    // The document once its plug-in is loaded, else null.
    CVantrelDoc* Document() const { return m_attached; }

    QString TabText() const override;
    QIcon TabIcon() const override;
    std::optional<QString> TabToolTip() const override;
    void OnMdiActivate(bool active) override;
    bool SaveModified() override;

    // The tooltip of a project: location, plug-in, kind and storage folder.
    static QString ToolTipText(const QString& path, const QString& plugin, int kind, const QString& storage);

protected:
    bool QueryClose() override;
    bool RouteOwnCommand(int id, CCmdUI* ui) override;

private:
    void Attach(CVantrelDoc* doc);

    std::unique_ptr<CVantrelDoc> m_doc;
    CVantrelDoc* m_attached = nullptr;
    CVantrelView* m_view;
    bool m_pagesRouted = false;
};
