// Placement, background, status-pane texts and the command routing of a project
// window, without the application.
#include "host/shell/mainframe.h"
#include "host/views/vantrelview.h"
#include "host/widgets/mdiframes.h"
#include "tests/gui/guitest.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

namespace {

TEST(MainFrame, PlacesTheWindowAnEighthInsideTheWorkArea)
{
    // PlaceMainWindow trims an eighth off each dimension of the work area and splits it evenly
    // between the two sides: 1600 wide loses 200, so x is 100 and the width is 1400; 1200 high
    // loses 150, so y is 75 and the height is 1050.
    EXPECT_EQ(CMDIMainFrame::PlaceMainWindow(QRect(0, 0, 1600, 1200)), QRect(100, 75, 1400, 1050));
    // The offsets are added to the area's origin, and each value is rounded on its own: 1170/16 is
    // 73.125, giving y 20+73=93, while 1170*7/8 is 1023.75, giving height 1024.
    EXPECT_EQ(CMDIMainFrame::PlaceMainWindow(QRect(10, 20, 1920, 1170)), QRect(130, 93, 1680, 1024));
}

TEST(MainFrame, BackgroundStretchesTheWholeImageOrShowsItsTopLeftPart)
{
    struct TCase {
        QSize client;
        QSize image;
        QRect source;
    };
    // Each axis of the source is the smaller of client and image, so a 1200x200 client over a
    // 640x480 image takes 640x200, and only a client larger on both axes stretches the whole
    // image.
    const TCase cases[] = {
        {{1200, 800}, {640, 480}, {0, 0, 640, 480}},
        {{300, 200}, {640, 480}, {0, 0, 300, 200}},
        {{1200, 200}, {640, 480}, {0, 0, 640, 200}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CMainFrame::BackgroundSourceRect(c.client, c.image), c.source);
}

TEST(MainFrame, BackgroundIsTheImageBackOfAnyFormatElseNone)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // LoadBackground gets the folder with a trailing slash and reads the file named back inside
    // it, so an empty folder yields a null image.
    const QString path = folder.path() + "/";
    EXPECT_TRUE(CMainFrame::LoadBackground(path).isNull());

    QFile garbage(path + "back");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not an image");
    garbage.close();
    // Content that no image reader accepts also gives a null image rather than an error.
    EXPECT_TRUE(CMainFrame::LoadBackground(path).isNull());

    // Each round overwrites the same file name without an extension, so the format has to be found
    // from the content.
    for (const char* format : {"PNG", "BMP", "JPG"}) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(path + "back", format));
        EXPECT_EQ(CMainFrame::LoadBackground(path).size(), QSize(64, 48)) << format;
    }
}

TEST(VantrelView, StatusPaneTexts)
{
    // The first pair is the sent total and its errors: 3 of 200 is 1.50%, a zero total gives 0.00%
    // instead of a division by zero, and 400 of 400 gives 100.00%.
    EXPECT_EQ(CVantrelView::ErrorRateText(200, 3, 0, 0),
              QString::fromUtf8("通道误码率: 发送=1.50%, 接收=0.00%"));
    EXPECT_EQ(CVantrelView::ErrorRateText(0, 0, 400, 400),
              QString::fromUtf8("通道误码率: 发送=0.00%, 接收=100.00%"));
    // The numbers are printed as given, with no check that the page lies within the count.
    EXPECT_EQ(CVantrelView::PageText(0, 0), QString::fromUtf8("页0/共0页"));
    EXPECT_EQ(CVantrelView::PageText(3, 12), QString::fromUtf8("页3/共12页"));
}

// A page of a project window with handlers of its own.
class TPage : public QLineEdit, public CCommandTarget {
public:
    // Registers, for each id, a handler that only records that id, so a case can see which page
    // ran; as a line edit the page can take keyboard focus.
    TPage(QWidget* parent, std::vector<int> ids) : QLineEdit(parent)
    {
        for (int id : ids)
            OnCommand(id, [this, id] { runs.push_back(id); });
    }
    std::vector<int> runs;
};

class TFrame : public CMDIChildFrame {
public:
    // With no parent the frame is a top-level window; it handles only kShared itself and counts
    // those runs.
    TFrame() : CMDIChildFrame(nullptr)
    {
        OnCommand(kShared, [this] { ++ownRuns; });
    }
    static constexpr int kShared = 1;
    static constexpr int kFrameList = 2;
    static constexpr int kPoints = 3;
    int ownRuns = 0;
};

TEST(ChildFrame, RoutesToTheFocusedPageThenTheOnlyPageThatHandlesItThenItself)
{
    TFrame frame;
    // The explorer handles nothing, both other pages handle kShared, and only points handles
    // kPoints.
    auto* explorer = new TPage(&frame, {});
    auto* frames = new TPage(&frame, {TFrame::kShared, TFrame::kFrameList});
    auto* points = new TPage(&frame, {TFrame::kShared, TFrame::kPoints});
    // This child is never passed to AddRoutedWindow, so routing must ignore it.
    auto* layoutless = new QWidget(&frame);
    (void)layoutless;
    frame.AddRoutedWindow(explorer, explorer);
    frame.AddRoutedWindow(frames, frames);
    frame.AddRoutedWindow(points, points);
    frame.show();
    frame.activateWindow();
    // Focus, and with it routing by focus, only takes effect once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));

    struct TCase {
        TPage* focus;
        int id;
        TPage* expected; // nullptr: the frame itself or nobody
        bool handled;
    };
    const TCase cases[] = {
        {frames, TFrame::kShared, frames, true},   // the focused page first
        {points, TFrame::kShared, points, true},
        {explorer, TFrame::kPoints, points, true}, // the only page with a handler
        {frames, TFrame::kPoints, points, true},
        {explorer, TFrame::kShared, nullptr, true}, // two pages: the frame's own
        {explorer, 99, nullptr, false},             // nobody
    };
    for (const TCase& c : cases) {
        // The counters are reset in each case so the checks see only this one routed command.
        for (TPage* page : {explorer, frames, points})
            page->runs.clear();
        frame.ownRuns = 0;
        c.focus->setFocus();
        // setFocus can take effect later, so the test waits until the application reports the page
        // as focused.
        ASSERT_TRUE(guitest::WaitFor([&] { return QApplication::focusWidget() == c.focus; }));
        EXPECT_EQ(frame.RouteCommand(c.id, nullptr), c.handled) << c.id;
        for (TPage* page : {explorer, frames, points})
            EXPECT_EQ(page->runs.size(), page == c.expected ? 1u : 0u) << c.id;
        // The frame's own handler should run only when no page was expected and the command was
        // still handled.
        EXPECT_EQ(frame.ownRuns, c.expected == nullptr && c.handled ? 1 : 0) << c.id;
    }
}

} // namespace
