// Command tables of the command targets (see commands.h). GUI thread only.
#include "host/widgets/commands.h"

bool CCommandTarget::RouteCommand(int id, CCmdUI* ui)
{
    return HandleOwnCommand(id, ui);
}

bool CCommandTarget::HasCommandHandler(int id) const
{
    return m_commands.count(id) != 0;
}

void CCommandTarget::OnCommand(int id, Handler handler)
{
    m_commands[id].run = std::move(handler);
}

void CCommandTarget::OnUpdateCommand(int id, UpdateHandler handler)
{
    m_commands[id].update = std::move(handler);
}

bool CCommandTarget::HandleOwnCommand(int id, CCmdUI* ui)
{
    auto it = m_commands.find(id);
    if (it == m_commands.end())
        return false;
    if (ui) {
        // A command with a handler and no update handler is enabled.
        if (it->second.update)
            it->second.update(*ui);
        return true;
    }
    if (!it->second.run)
        return false;
    it->second.run();
    return true;
}
