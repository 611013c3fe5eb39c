// Toolbar and docking-bar bases: the main window's toolbar led by the drop-down button
// "菜单", the toolbar used inside pages and bars (its size changes re-lay out a
// workspace bar holding it), and the workspace bar that paints blue between its
// children and frames each child with a 1-pixel line. GUI thread only.
#pragma once

#include <QToolBar>
#include <QWidget>

class QToolButton;

// Base of the docking bars: children are placed by AdjustLayout after every resize.
class CWorkSpaceBar : public QWidget {
    Q_OBJECT
public:
    explicit CWorkSpaceBar(QWidget* parent);

    virtual void AdjustLayout();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// Toolbar of pages and bars; a workspace bar parent lays itself out again whenever
// the toolbar's layout changes.
class CDockingToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit CDockingToolBar(QWidget* parent);

protected:
    bool event(QEvent* event) override;
};

// The main window's toolbar: the drop-down button (command 118, text "菜单") always at
// position 0, then the command buttons with their texts beside their images.
class CCxToolBar : public QToolBar {
    Q_OBJECT
public:
    static constexpr int kButtonWidth = 85;
    static constexpr int kButtonHeight = 25;

    CCxToolBar(const QString& title, QWidget* parent);

    // The drop-down button runs menuAction; it is put back at position 0 if missing.
    void SetMenuAction(QAction* menuAction);
    void AddCommandButton(QAction* action);
    QToolButton* MenuButton() const;
    QRect MenuButtonRect() const;

private:
    void EnsureMenuButton();

    QAction* m_menuAction = nullptr;
};
