// Closing a project with the filter dialog open and filtering: the document lets the live
// filter go and releases the filters before it stops and releases the IEC 101 protocol
// object that made them (AddressSanitizer sees any use after that release).
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTemporaryDir>

#include "host/app/vantreldoc.h"
#include "host/dialogs/framefilterdlg.h"
#include "host/sink/callback.h"
#include "host/views/framelistbar.h"
#include "host/views/frametools.h"
#include "host/views/vantrelview.h"
#include "tests/filter/filterfakes.h"
#include "tests/gui/guitest.h"

TEST(FilterUnload, TheProjectReleasesTheFiltersBeforeItsProtocol)
{
    QTemporaryDir dir;
    CVantrelDoc doc;
    doc.SetPathName(dir.path().toStdString() + "/project.cxs");
    doc.LoadProtocol(dir.path().toStdString() + "/", "Zel101.dll", kProtocolMonitor, false);
    ASSERT_NE(doc.GetProtocol(), nullptr);
    CVantrelView view(nullptr);
    view.AttachDocument(&doc);
    CFrameTools* tools = view.FrameList()->Tools();
    tools->ShowFilter();
    CFrameFilterDlg* dialog = tools->FilterDlg();
    dialog->ExpressionEdit()->setText(QStringLiteral("101asdu.type == 100"));
    dialog->Apply();
    ASSERT_TRUE(dialog->Filter().IsFiltering());
    const std::vector<uint8_t> bytes = filtertest::Ft12(100, 6, 0, {0x14});
    CDataNode record(CTimeVal(), bytes.data(), uint32_t(bytes.size()), kDownlink);
    doc.GetCallBack()->OnCommData(&record);
    EXPECT_EQ(dialog->Filter().GetCounts().matched, 1);

    // The open dialog follows its project window's activation.
    view.RecordActivation(true);
    view.RecordActivation(false);
    EXPECT_FALSE(dialog->isVisible());
    view.RecordActivation(true);
    EXPECT_TRUE(dialog->isVisible());

    doc.UnloadProtocol();
    EXPECT_FALSE(dialog->Filter().IsAttached());
    EXPECT_FALSE(dialog->Filter().IsFiltering());
    {
        auto lock = dialog->Filter().Lock();
        EXPECT_TRUE(dialog->Filter().Filters().empty());
    }
    // The dialog outlives the project and still answers.
    dialog->Refresh();
    view.DetachDocument();
}
