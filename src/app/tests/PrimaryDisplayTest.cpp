#include "testsupport/core/QtPrinters.h"
#include "testsupport/gui/WindowHarness.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

// A primary display that does not start at the desktop's origin, as a second monitor set as
// primary to the right of the first one: the window is centred on it, not on the origin. Its
// own executable, since the screens are fixed when the application starts.
TEST(PrimaryDisplay, WindowIsCentredOnThePrimaryDisplayWhereverItSits)
{
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"screens": [{"name": "right", "x": 1920, "y": 300, "width": 1280, "height": 1024}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen:configfile=") + config.toLocal8Bit());
    ASSERT_EQ(QCoreApplication::instance(), nullptr) << "the screens must be set before the application starts";
    EnsureApplication();
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(1920, 300, 1280, 1024));

    TfrmAssistSQL w;
    const QSize outer = w.size().grownBy(w.windowHandle()->frameMargins());
    EXPECT_EQ(w.frameGeometry().left(), 1920 + (1280 - outer.width()) / 2);
    EXPECT_EQ(w.frameGeometry().top(), 300 + (1024 - outer.height()) / 2);
}
