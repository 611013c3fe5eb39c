// A recursive two-pane splitter hosting existing windows under a 15-pixel title strip.
// A pane either hosts one window or is split into two panes by a 3-pixel grip dragged
// with an outline; the fixed pane keeps its size (150 pixels at first, then what the
// user dragged) when the splitter is resized, as far as the other pane keeps a small
// minimum; neither pane can be dragged below it. The title strip is drawn in the active
// caption colour while the keyboard focus is inside the pane. GUI thread only.
#pragma once

#include <QPointer>
#include <QSplitter>
#include <QWidget>

class CSplitWindow : public QWidget {
    Q_OBJECT
public:
    // 0 not split; 1 side by side, first pane fixed; 2 side by side, second fixed;
    // 3 one above the other, first fixed; 4 one above the other, second fixed.
    enum SplitType { kNotSplit = 0, kLeftFixed = 1, kRightFixed = 2, kTopFixed = 3, kBottomFixed = 4 };

    static constexpr int kTitleHeight = 15;
    static constexpr int kGripThickness = 3;
    static constexpr int kDefaultFixedSize = 150;
    static constexpr int kMinimumPaneSize = 20;

    explicit CSplitWindow(QWidget* parent);
    ~CSplitWindow() override;

    // Places a window in this pane (it becomes a child of the pane).
    void SetWindow(QWidget* window);
    QWidget* Window() const { return m_window; }

    // Splits the pane; false when it already has panes or hosts a window.
    bool Split(SplitType type);
    SplitType Type() const { return m_type; }
    CSplitWindow* FirstPane() const { return m_first; }
    CSplitWindow* SecondPane() const { return m_second; }
    QSplitter* Splitter() const { return m_splitter; }

    void SetTitle(const QString& title);
    QString Title() const { return m_title; }

    int FixedSize() const { return m_fixedSize; }
    // Whether the keyboard focus is in the pane, its descendants or the hosted window.
    bool HasFocusInside() const { return m_focusInside; }

    // Extents of the fixed pane and of the other pane in a client extent: the fixed
    // pane never exceeds the extent minus the grip and the other pane's minimum.
    static std::pair<int, int> PaneExtents(int clientExtent, int fixedSize);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void RecalcLayout();
    void OnFocusChanged(QWidget* old, QWidget* now);
    void OnSplitterMoved();
    bool FirstIsFixed() const;
    CSplitWindow* FixedPane() const;

    QPointer<QWidget> m_window;
    QSplitter* m_splitter = nullptr;
    CSplitWindow* m_first = nullptr;
    CSplitWindow* m_second = nullptr;
    SplitType m_type = kNotSplit;
    int m_fixedSize = 0;
    QString m_title;
    bool m_focusInside = false;
};
