#include "testsupport/core/QtPrinters.h"
#include "testsupport/gui/WindowHarness.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

// A 1280 x 800 display at a scale factor of 2 leaves 640 x 400 for a window of 706 x 542: the window
// opens at the available area's top left, at its own size, never partly off the screen. Its own
// executable, since the screens and the scale are fixed when the application starts.
TEST(SmallScreen, AWindowLargerThanTheScreenOpensAtItsTopLeft)
{
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"screens": [{"name": "laptop", "x": 200, "y": 100, "width": 1280, "height": 800}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen:configfile=") + config.toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", "2");
    ASSERT_EQ(QCoreApplication::instance(), nullptr) << "the screens must be set before the application starts";
    EnsureApplication();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_LT(available.width(), 706);
    ASSERT_LT(available.height(), 542);

    WindowHarness h;
    h.Show();
    EXPECT_EQ(h.Window().frameGeometry().topLeft(), available.topLeft());
    EXPECT_EQ(h.Window().size(), QSize(706, 542));
}
