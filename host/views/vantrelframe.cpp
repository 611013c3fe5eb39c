// Project window (see vantrelframe.h). GUI thread only.
#include "host/views/vantrelframe.h"

#include "host/views/vantrelview.h"

#include <QVBoxLayout>

CVantrelFrame::CVantrelFrame(QWidget* parent) : CMDIChildFrame(parent), m_view(new CVantrelView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

void CVantrelFrame::OnMdiActivate(bool active)
{
    m_view->RecordActivation(active);
}

bool CVantrelFrame::RouteOwnCommand(int id, CCmdUI* ui)
{
    return m_view->RouteCommand(id, ui) || HandleOwnCommand(id, ui);
}
