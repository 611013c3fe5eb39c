// The GUI test wrapper: every GUI test program gets a real X server of its own with the
// agreed screen, platform, locale and private folders.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <string>

namespace {

TEST(GuiEnvironment, RunsOnItsOwnXServerWithTheAgreedScreenAndFolders)
{
    int argc = 1;
    char name[] = "test_gui_environment";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    EXPECT_EQ(QGuiApplication::primaryScreen()->size(), QSize(1920, 1200));
    EXPECT_EQ(QGuiApplication::primaryScreen()->depth(), 24);

    const std::string home = std::getenv("HOME");
    EXPECT_NE(home.find("corvexa-gui-"), std::string::npos);
    EXPECT_TRUE(QDir(QString::fromStdString(home)).exists());
    EXPECT_STREQ(std::getenv("LANG"), "C.UTF-8");
    EXPECT_STREQ(std::getenv("QT_STYLE_OVERRIDE"), "Fusion");
}

} // namespace
