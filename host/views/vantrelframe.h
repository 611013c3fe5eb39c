// The project window: one open project as a page of the main window's tab groups,
// filled by its project view. GUI thread only.
#pragma once

#include "host/widgets/mdiframes.h"

class CVantrelView;

class CVantrelFrame : public CMDIChildFrame {
    Q_OBJECT
public:
    explicit CVantrelFrame(QWidget* parent);

    CVantrelView* View() const { return m_view; }

    void OnMdiActivate(bool active) override;

protected:
    bool RouteOwnCommand(int id, CCmdUI* ui) override;

private:
    CVantrelView* m_view;
};
