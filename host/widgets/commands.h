// Command layer of the host: every menu and toolbar command is an integer id that a
// chain of command targets handles. A target keeps a table of handlers (execute) and
// update handlers (enabling, check mark, text); frames route a command through their
// chain until one target takes it. GUI thread only; no locks.
#pragma once

#include <QString>

#include <functional>
#include <map>
#include <optional>

// What the update handlers of one command decide: enabling, check mark, text.
class CCmdUI {
public:
    explicit CCmdUI(int id) : m_id(id) {}

    int Id() const { return m_id; }
    void Enable(bool enabled = true) { m_enabled = enabled; }
    void SetCheck(bool checked = true) { m_checked = checked; }
    void SetText(const QString& text) { m_text = text; }

    bool IsEnabled() const { return m_enabled; }
    const std::optional<bool>& Checked() const { return m_checked; }
    const std::optional<QString>& Text() const { return m_text; }

private:
    int m_id;
    bool m_enabled = true;
    std::optional<bool> m_checked;
    std::optional<QString> m_text;
};

// A receiver of commands. RouteCommand offers a command (ui == nullptr: run it; else
// update its state) first to this target's own table, then to NextCommandTarget's chain
// as a subclass defines it, and reports whether anyone handled it.
class CCommandTarget {
public:
    using Handler = std::function<void()>;
    using UpdateHandler = std::function<void(CCmdUI&)>;

    virtual bool RouteCommand(int id, CCmdUI* ui);

    // Whether this target's own table has a handler or an update handler for id.
    bool HasCommandHandler(int id) const;

protected:
    CCommandTarget() = default;
    ~CCommandTarget() = default;
    CCommandTarget(const CCommandTarget&) = delete;
    CCommandTarget& operator=(const CCommandTarget&) = delete;

    void OnCommand(int id, Handler handler);
    void OnUpdateCommand(int id, UpdateHandler handler);

    // Runs or updates id from the own table only.
    bool HandleOwnCommand(int id, CCmdUI* ui);

private:
    struct TEntry {
        Handler run;
        UpdateHandler update;
    };
    std::map<int, TEntry> m_commands;
};
