#include "app/tests/AuditTabSupport.h"
#include "testsupport/core/QtPrinters.h"
#include "testsupport/gui/WindowHarness.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// The application on one 1280 x 800 display at a scale factor of 2, started by the first test that
// asks for it.
void startOnASmallScreen()
{
    static QTemporaryDir folder;
    if (!QCoreApplication::instance()) {
        const QString config = folder.filePath(QStringLiteral("screens.json"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"screens": [{"name": "laptop", "x": 200, "y": 100, "width": 1280, "height": 800}]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen:configfile=") + config.toLocal8Bit());
        qputenv("QT_SCALE_FACTOR", "2");
    }
    EnsureApplication();
}

} // namespace

// A 1280 x 800 display at a scale factor of 2 leaves 640 x 400 for a window of 706 x 542: the window
// opens at the available area's top left, at its own size, never partly off the screen. Its own
// executable, since the screens and the scale are fixed when the application starts.
TEST(SmallScreen, AWindowLargerThanTheScreenOpensAtItsTopLeft)
{
    startOnASmallScreen();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_LT(available.width(), 706);
    ASSERT_LT(available.height(), 542);

    WindowHarness h;
    h.Show();
    EXPECT_EQ(h.Window().frameGeometry().topLeft(), available.topLeft());
    EXPECT_EQ(h.Window().size(), QSize(706, 542));
}

// Maximised on that screen, the window scrolls its client area: every control keeps its size and,
// once focused, is wholly in view; the Auditoria page's tables keep their rows.
TEST(SmallScreen, AMaximisedWindowScrollsToEveryControl)
{
    startOnASmallScreen();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    WindowHarness h;
    h.Show();
    h.Window().showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.Window().isMaximized(); }));
    // What a window manager does with a maximised window.
    h.Window().resize(available.size());
    QCoreApplication::processEvents();
    ASSERT_LT(h.Window().height(), 542);
    ASSERT_TRUE(h.Find<QScrollBar>("sbVertical")->isVisible());
    const auto inView = [&](QWidget* control) {
        const QRect place(control->mapTo(&h.Window(), QPoint(0, 0)), control->size());
        QRect view = h.Window().rect();
        if (h.Find<QScrollBar>("sbVertical")->isVisible())
            view.setRight(h.Find<QScrollBar>("sbVertical")->x() - 1);
        if (h.Find<QScrollBar>("sbHorizontal")->isVisible())
            view.setBottom(h.Find<QScrollBar>("sbHorizontal")->y() - 1);
        // A control wider or taller than the view (a table) shows its top left corner.
        return place.width() <= view.width() && place.height() <= view.height() ? view.contains(place)
                                                                                : view.contains(place.topLeft());
    };
    auto* pages = h.Find<QTabWidget>("pgcPrincipal");
    const std::pair<const char*, QStringList> controls[] = {
        {"tbsPrincipal",
         {"edtServer", "edtUsuario", "edtSenha", "btnConectar", "btnDesconectar", "btnGerarDDT", "btnClear",
          "btnExecutar", "btnFechar"}},
        {"tbsAuditoria",
         {"cbxSelecao", "btnAuditar", "edtFiltro", "grdVendas", "grdDivergencias", "btnSalvarRelatorio"}},
    };
    for (const auto& [page, names] : controls) {
        pages->setCurrentWidget(h.Find<QWidget>(QString::fromLatin1(page)));
        for (const QString& name : names) {
            SCOPED_TRACE(name.toStdString());
            QWidget* control = h.Find<QWidget>(name);
            control->setEnabled(true);
            control->setFocus();
            QCoreApplication::processEvents();
            EXPECT_TRUE(inView(control));
        }
    }
    EXPECT_EQ(h.Find<QWidget>("btnGerarDDT")->size(), QSize(75, 33)) << "the design's size, not a sliver";
    EXPECT_GE(h.Find<QWidget>("grdVendas")->height(), 60) << "room for rows";
}

// Maximised on that screen, a month's charts have their page, reached by Alt+G, every text of them
// whole and each bar wide enough to point at.
TEST(SmallScreen, AMonthsChartsAreReadableOnIt)
{
    startOnASmallScreen();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    AuditStore store(30, 12);
    AuditWindow w(store.Server());
    w.h.Window().showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.h.Window().isMaximized(); }));
    w.h.Window().resize(available.size()); // as a window manager does
    w.AuditLastDays(30);
    QWidget* filter = w.h.Find<QWidget>("edtFiltro");
    filter->setFocus();
    QTest::keyClick(filter, Qt::Key_G, Qt::AltModifier);
    ASSERT_EQ(w.h.Find<QTabWidget>("pgcResultados")->currentWidget(), w.h.Find<QWidget>("pnlGraficos"));
    QTest::qWait(kLayoutMilliseconds);
    expectReadable(*w.h.Find<QChartView>("chtPorDia"), lastDaysNames(30));
    expectReadable(*w.h.Find<QChartView>("chtPorCaixa"), w.TillNames());
}
