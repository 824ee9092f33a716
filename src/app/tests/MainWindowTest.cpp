/*
 * Drives the real main window through a harness and compares it with a table of expected controls,
 * then follows its tab order, its anchors, its place on the screen and its icon. Controls are
 * looked up by object name, so renaming one breaks the tests that use it. The screenshot tests
 * write a demo store, connect the window to it, run the audit, and save pictures of the result;
 * their assertions make sure that the wanted page is up before a picture is taken. Geometry is
 * read once the page in question is the current one, because that is when its controls get their
 * places.
 */
#include "testsupport/core/BrazilianLocale.h"
#include "testsupport/core/QtPrinters.h"
#include "testsupport/gui/WindowHarness.h"

#include "demo/DemoStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <gtest/gtest.h>
#include <iostream>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// One expected control. The rectangle is relative to the parent control, a null caption means that
// no caption is compared, and a label's width is written as 0 because expectAt does not compare
// it.
struct ControlSpec {
    const char* name;
    const char* kind; // Qt class
    const char* parent;
    const char16_t* caption;
    QRect rect; // at a 706 x 542 client area; a label's width follows its text
    bool hidden;
    bool disabled;
};

// The window's controls as the operator first sees them, after the show steps.
const ControlSpec kControls[] = {
    {"pgcPrincipal", "QTabWidget", "frmAssistSQL", nullptr, {0, 0, 706, 542}, false, false},
    {"Panel1", "QFrame", "tbsPrincipal", nullptr, {0, 0, 698, 137}, false, false},
    {"Label2", "QLabel", "Panel1", u"Database:", {3, 22, 0, 13}, false, false},
    {"edtServer", "QLineEdit", "Panel1", nullptr, {59, 19, 193, 21}, false, false},
    {"Label1", "QLabel", "Panel1", u"Usuário:", {13, 49, 0, 13}, false, false},
    {"edtUsuario", "QLineEdit", "Panel1", nullptr, {58, 46, 193, 21}, false, false},
    {"cbCesta", "QCheckBox", "Panel1", u"cbCesta", {304, 64, 97, 17}, true, false},
    {"Label3", "QLabel", "Panel1", u"Senha:", {19, 76, 0, 13}, false, false},
    {"edtSenha", "QLineEdit", "Panel1", nullptr, {58, 73, 193, 21}, false, false},
    {"btnDesconectar", "QPushButton", "Panel1", u"Desconectar", {174, 100, 77, 28}, true, false},
    {"btnConectar", "QPushButton", "Panel1", u"Conectar", {174, 100, 77, 28}, false, false},
    {"pnlMemo", "QFrame", "tbsPrincipal", nullptr, {0, 137, 698, 117}, false, false},
    {"pnlGrid", "QFrame", "tbsPrincipal", nullptr, {0, 254, 698, 227}, false, false},
    {"pnlBotoes", "QFrame", "tbsPrincipal", nullptr, {0, 481, 698, 35}, false, false},
    {"lblFeedback", "QLabel", "pnlBotoes", u"lblFeedback", {13, 9, 0, 13}, true, false},
    {"btnGerarDDT", "QPushButton", "pnlBotoes", u"Gerar DDT", {396, 1, 75, 33}, false, true},
    {"btnClear", "QPushButton", "pnlBotoes", u"Limpar", {471, 1, 75, 33}, false, false},
    {"btnExecutar", "QPushButton", "pnlBotoes", u"Executar - F8", {546, 1, 75, 33}, false, true},
    {"btnFechar", "QPushButton", "pnlBotoes", u"Fechar", {621, 1, 75, 33}, false, false},
    {"Panel3", "QFrame", "tbsInconsistencias", nullptr, {0, 0, 698, 480}, false, false},
    {"mmInconsistencias", "QPlainTextEdit", "Panel3", nullptr, {1, 1, 696, 478}, false, false},
    {"Panel2", "QFrame", "tbsInconsistencias", nullptr, {0, 480, 698, 36}, false, false},
    {"btnVoltar", "QPushButton", "Panel2", u"Voltar", {621, 2, 75, 33}, false, false},
};

// Labels and buttons, check boxes among them, keep their text in unrelated classes, hence the two
// casts; other controls give an empty string.
QString captionOf(QWidget* control)
{
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text();
    return {};
}

void expectAt(QWidget* control, QRect rect)
{
    // Names the control in a failure, since callers check several in a row.
    SCOPED_TRACE(control->objectName().toStdString());
    if (auto* label = qobject_cast<QLabel*>(control)) {
        // Labels size themselves to their text, which is never cut off.
        EXPECT_EQ(control->pos(), rect.topLeft());
        // A label may be wider than its text but not narrower, so a substitute font changes no
        // expected number here; position and height stay exact.
        EXPECT_EQ(control->height(), rect.height());
        EXPECT_GE(control->width(), label->fontMetrics().horizontalAdvance(label->text()));
    } else {
        EXPECT_EQ(control->geometry(), rect);
    }
}

// Shows the page, so that its controls get their places, and checks each of its controls.
void expectControlsOf(WindowHarness& h, QWidget* page)
{
    h.Find<QTabWidget>("pgcPrincipal")->setCurrentWidget(page);
    for (const ControlSpec& spec : kControls) {
        // The table covers both pages, so rows of the other page are passed over. pgcPrincipal
        // holds the pages and lies inside neither of them, so it is let through and checked with
        // each page.
        auto* control = h.Find<QWidget>(QString::fromLatin1(spec.name));
        if (control != h.Find<QTabWidget>("pgcPrincipal") && !page->isAncestorOf(control))
            continue;
        SCOPED_TRACE(spec.name);
        // Compares the exact class name: a subclass with its own meta-object would fail, even
        // though it is a QLabel or QPushButton by inheritance.
        EXPECT_STREQ(control->metaObject()->className(), spec.kind);
        EXPECT_EQ(control->parentWidget()->objectName(), QString::fromLatin1(spec.parent));
        if (spec.caption) {
            EXPECT_EQ(captionOf(control), QString::fromUtf16(spec.caption));
        }
        expectAt(control, spec.rect);
        // isHidden reads the control's own state, where isVisible would also depend on its
        // parents. btnConectar and btnDesconectar share one rectangle, so this flag tells which of
        // them the operator sees.
        EXPECT_EQ(control->isHidden(), spec.hidden);
        EXPECT_EQ(control->isEnabled(), !spec.disabled);
    }
}

} // namespace

TEST(MainWindow, ControlsSitWhereTheFormPutsThem)
{
    WindowHarness h;
    h.Show();
    TfrmAssistSQL& w = h.Window();
    EXPECT_EQ(w.size(), QSize(706, 542));

    EXPECT_EQ(h.Find<QTabWidget>("pgcPrincipal")->tabPosition(), QTabWidget::South);
    // The form's two pages first, the audit page behind them.
    ASSERT_EQ(h.Find<QTabWidget>("pgcPrincipal")->count(), 3);
    EXPECT_EQ(h.Find<QTabWidget>("pgcPrincipal")->widget(0), h.Find<QWidget>("tbsPrincipal"));
    EXPECT_EQ(h.Find<QTabWidget>("pgcPrincipal")->tabText(0), QStringLiteral("Principal"));
    EXPECT_EQ(h.Find<QTabWidget>("pgcPrincipal")->widget(1), h.Find<QWidget>("tbsInconsistencias"));
    EXPECT_EQ(h.Find<QTabWidget>("pgcPrincipal")->tabText(1), QStringLiteral("Inconsistências"));
    EXPECT_EQ(h.Find<QTabWidget>("pgcPrincipal")->widget(2), h.Find<QWidget>("tbsAuditoria"));
    EXPECT_EQ(h.Find<QTabWidget>("pgcPrincipal")->tabText(2), QStringLiteral("Auditoria"));
    EXPECT_EQ(h.Find<QTabWidget>("pgcPrincipal")->currentWidget(), h.Find<QWidget>("tbsPrincipal"));

    expectControlsOf(h, h.Find<QWidget>("tbsInconsistencias"));
    // Goes last so that tbsPrincipal is the current page when its size is read. Its four panels
    // are stacked without gaps and fill it: 137 + 117 + 227 + 35 = 516.
    expectControlsOf(h, h.Find<QWidget>("tbsPrincipal"));
    EXPECT_EQ(h.Find<QWidget>("tbsPrincipal")->size(), QSize(698, 516));

    EXPECT_EQ(h.Find<QLineEdit>("edtSenha")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(h.Find<QPlainTextEdit>("mmInconsistencias")->isReadOnly());
    EXPECT_EQ(h.Find<QPlainTextEdit>("mmInconsistencias")->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(h.Find<QPlainTextEdit>("mmInconsistencias")->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(w.font().pixelSize(), 11);

    const Qt::WindowFlags flags = w.windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    // Equal minimum and maximum sizes would fix the window's size.
    EXPECT_NE(w.minimumSize(), w.maximumSize()) << "the frame is sizeable";
}

TEST(MainWindow, TabGoesThroughTheControlsInTheFormsOrder)
{
    WindowHarness h;
    h.Show();
    // The walk needs a known start; each key press then goes to whichever control has the focus at
    // that moment.
    h.Find<QLineEdit>("edtServer")->setFocus();
    QStringList visited;
    // Seven presses go once round and return to edtServer; the eighth lands on edtUsuario again,
    // which shows that the order wraps.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        visited << focused->objectName();
    }
    // Hidden and disabled controls are skipped: cbCesta, btnDesconectar, btnGerarDDT, btnExecutar.
    EXPECT_EQ(visited, (QStringList{QStringLiteral("edtUsuario"), QStringLiteral("edtSenha"),
                                    QStringLiteral("btnConectar"), QStringLiteral("btnClear"),
                                    QStringLiteral("btnFechar"), QStringLiteral("qt_tabwidget_tabbar"),
                                    QStringLiteral("edtServer"), QStringLiteral("edtUsuario")}));
}

TEST(MainWindow, AnchorsFollowAResize)
{
    WindowHarness h;
    h.Show();
    TfrmAssistSQL& w = h.Window();
    w.resize(906, 642); // 200 wider, 100 taller

    h.Find<QTabWidget>("pgcPrincipal")->setCurrentWidget(h.Find<QWidget>("tbsInconsistencias"));
    // Panel3 takes all the extra room, 698 x 480 growing to 898 x 580, and mmInconsistencias keeps
    // its margin of 1 pixel inside it. Panel2 keeps its height of 36 and moves down by 100.
    expectAt(h.Find<QFrame>("Panel3"), {0, 0, 898, 580});
    expectAt(h.Find<QPlainTextEdit>("mmInconsistencias"), {1, 1, 896, 578});
    expectAt(h.Find<QFrame>("Panel2"), {0, 580, 898, 36});
    // Anchored to the right: 621 + 200 = 821.
    expectAt(h.Find<QPushButton>("btnVoltar"), {821, 2, 75, 33});

    h.Find<QTabWidget>("pgcPrincipal")->setCurrentWidget(h.Find<QWidget>("tbsPrincipal"));
    expectAt(h.Find<QFrame>("Panel1"), {0, 0, 898, 137});
    expectAt(h.Find<QLineEdit>("edtServer"), {59, 19, 193, 21});
    // The extra height goes to pnlMemo alone, 117 + 100 = 217. pnlGrid keeps its height of 227 and
    // moves from 254 to 354, and pnlBotoes moves from 481 to 581.
    expectAt(h.Find<QFrame>("pnlMemo"), {0, 137, 898, 217});
    expectAt(h.Find<QFrame>("pnlGrid"), {0, 354, 898, 227});
    expectAt(h.Find<QFrame>("pnlBotoes"), {0, 581, 898, 35});
    expectAt(h.Find<QLabel>("lblFeedback"), {13, 9, 0, 13});
    // btnGerarDDT stays at 396 while the three buttons after it move right by 200: 471 to 671, 546
    // to 746 and 621 to 821. A gap therefore opens between btnGerarDDT and btnClear.
    expectAt(h.Find<QPushButton>("btnGerarDDT"), {396, 1, 75, 33});
    expectAt(h.Find<QPushButton>("btnClear"), {671, 1, 75, 33});
    expectAt(h.Find<QPushButton>("btnExecutar"), {746, 1, 75, 33});
    expectAt(h.Find<QPushButton>("btnFechar"), {821, 1, 75, 33});
}

TEST(MainWindow, FeedbackLabelGrowsWithItsText)
{
    WindowHarness h;
    h.Show();
    // The label starts hidden, as the table above has it, so it is shown before its text is set.
    h.Find<QLabel>("lblFeedback")->setVisible(true);
    h.Find<QLabel>("lblFeedback")->setText(QStringLiteral("Não foi possível realizar a conexão."));
    // Lets the posted layout request run; the label's new width is there after that.
    QCoreApplication::processEvents();
    expectAt(h.Find<QLabel>("lblFeedback"), {13, 9, 0, 13});
}

// Centred on the whole display where it fits; a window larger than the available area opens at that
// area's top left rather than partly off the screen (SmallScreenTest: a small screen at scale 2).
TEST(MainWindow, CentredOnTheWholeDisplayOrAtTheAvailableTopLeft)
{
    // This test builds its windows without the harness, and there is no primary screen to ask
    // before the application object exists.
    EnsureApplication();
    const QSize display = QGuiApplication::primaryScreen()->geometry().size();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The second size is larger than the display both ways, so it takes the top-left branch
    // whatever screen the test runs on.
    for (const QSize client : {QSize(706, 542), display + QSize(201, 301)}) {
        SCOPED_TRACE(client.width());
        TfrmAssistSQL w;
        w.resize(client);
        // Called directly, after the resize, because the place is worked out from the size the
        // window has by then. It must also leave a native window behind, as windowHandle() is used
        // on the next line.
        w.FormCreate();
        // The place is reckoned for the window with its frame, so the title bar and borders are
        // added to the client size.
        const QSize outer = client.grownBy(w.windowHandle()->frameMargins());
        // Half pixels are cut off: on a display 1920 wide, an outer width of 707 leaves 1213, half
        // of which is 606.5, so x is 606.
        const QPoint centred(static_cast<int>(std::trunc((display.width() - outer.width()) / 2.0)),
                             static_cast<int>(std::trunc((display.height() - outer.height()) / 2.0)));
        // The two measures differ on purpose: centring uses the whole display, but fitting is
        // judged by the area left free by panels and docks. A window too large in one direction
        // alone already counts as not fitting.
        const bool fits = outer.width() <= available.width() && outer.height() <= available.height();
        EXPECT_EQ(w.frameGeometry().topLeft(), fits ? centred : available.topLeft());
        EXPECT_EQ(w.size(), client);
    }
}

namespace {

// Where the screenshots go: the folder NUVEXO_SCREENSHOT_DIR names (scripts/screenshots points it at
// docs/screenshots), else screenshots/ in the build folder.
QString screenshotPath(const QString& name)
{
    // A variable that is set but empty counts as unset, so it also leads to the build folder.
    const QString folder =
        qEnvironmentVariableIsEmpty("NUVEXO_SCREENSHOT_DIR")
            ? QDir(QStringLiteral(NUVEXO_BIN_DIR "/..")).absoluteFilePath(QStringLiteral("screenshots"))
            : qEnvironmentVariable("NUVEXO_SCREENSHOT_DIR");
    // Creates missing parent folders too and accepts a folder that is already there.
    QDir().mkpath(folder);
    return QDir(folder).absoluteFilePath(name);
}

void saveScreenshot(QWidget& window, const QString& name)
{
    const QString path = screenshotPath(name);
    // Paints the widget into a pixmap without reading the screen; the file format follows from the
    // name's suffix. ASSERT_TRUE returns from the function it stands in, which is why this one
    // returns void.
    ASSERT_TRUE(window.grab().save(path)) << path.toStdString();
    std::cout << "Screenshot: " << path.toStdString() << std::endl;
}

} // namespace

TEST(MainWindow, ScreenshotShowsTheCaptionsWithRoomToSpare)
{
    WindowHarness h;
    h.Show();
    // The widest button caption and the label before the server box, in the window's font: a
    // substitute wider than Tahoma fills the button edge to edge and makes the label touch its box.
    constexpr int room = 4;
    auto* executar = h.Find<QPushButton>("btnExecutar");
    const int captionWidth = executar->fontMetrics().horizontalAdvance(executar->text());
    // With 4 pixels to spare on both sides, the button's 75 pixels leave 67 for the caption.
    EXPECT_LE(captionWidth + 2 * room, executar->width()) << "\"Executar - F8\" is " << captionWidth << " pixels wide";
    auto* database = h.Find<QLabel>("Label2");
    const int labelWidth = database->fontMetrics().horizontalAdvance(database->text());
    // The tighter of the two limits: the label starts at 3, so a width of 50 ends at 53, and 4
    // more make 57, short of the server box at 59.
    EXPECT_LE(labelWidth, 50) << "the label's own width";
    EXPECT_LE(database->x() + labelWidth + room, h.Find<QLineEdit>("edtServer")->x())
        << "\"Database:\" is " << labelWidth << " pixels wide";
    saveScreenshot(h.Window(), QStringLiteral("main-window.png"));
}

TEST(MainWindow, ScreenshotsOfTheDemoStoresAuditedSale)
{
    // Declared before the harness and so destroyed after it: the store file is still there while
    // the window connected to it closes.
    QTemporaryDir folder;
    const QString store = folder.filePath(QStringLiteral("loja-demo.sqlite"));
    demo::WriteDemoStore(store, {});
    WindowHarness h;
    h.Show();
    h.Connect(QStringLiteral("sqlite:") + store);
    h.Click(h.Find<QPushButton>("btnExecutar"));
    // The whole log is compared, so a box raised by the connect would fail here as well.
    ASSERT_EQ(h.Boxes().Log(), QStringList{QStringLiteral("information: Inconsistências encontradas!")});
    ASSERT_EQ(h.Find<QTabWidget>("pgcPrincipal")->currentWidget(), h.Find<QWidget>("tbsInconsistencias"));
    saveScreenshot(h.Window(), QStringLiteral("inconsistencias.png"));
    // Back on the first page: the audited sale and its items.
    h.Click(h.Find<QPushButton>("btnVoltar"));
    saveScreenshot(h.Window(), QStringLiteral("venda-auditada.png"));
}

namespace {

// The window connected to a demo store of `days` earlier days, its last `days` days audited on the
// page "Auditoria".
void auditDemoDays(WindowHarness& h, const QTemporaryDir& folder, int days, int salesPerDay)
{
    const QString store = folder.filePath(QStringLiteral("loja-demo.sqlite"));
    demo::DemoStoreOptions options;
    options.historyDays = days;
    options.salesPerDay = salesPerDay;
    demo::WriteDemoStore(store, options);
    // The store has to be complete before the window connects to it.
    h.Connect(QStringLiteral("sqlite:") + store);
    h.Find<QTabWidget>("pgcPrincipal")->setCurrentWidget(h.Find<QWidget>("tbsAuditoria"));
    h.Find<QComboBox>("cbxSelecao")->setCurrentIndex(2);
    // The range runs from `days` days ago up to today, so 7 sets the two dates a week apart.
    h.Find<QDateEdit>("edtDe")->setDate(QDate::currentDate().addDays(-days));
    h.Find<QDateEdit>("edtAte")->setDate(QDate::currentDate());
    h.Click(h.Find<QPushButton>("btnAuditar"));
    // The audit goes on after the click returns. The wait keeps the event loop turning until it
    // ends, and fails after 60 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.Window().AuditRunning(); }, 60000));
}

// The Auditoria page's charts, laid out and their bars named.
void showChartsPage(WindowHarness& h)
{
    auto* pages = h.Find<QTabWidget>("pgcResultados");
    // Also catches a pnlGraficos that is no page of pgcResultados: indexOf then gives -1, for
    // which isTabEnabled is false.
    ASSERT_TRUE(pages->isTabEnabled(pages->indexOf(h.Find<QWidget>("pnlGraficos"))));
    pages->setCurrentWidget(h.Find<QWidget>("pnlGraficos"));
    QTest::qWait(100); // a chart takes a few rounds of the event loop to be laid out by its room
}

} // namespace

TEST(MainWindow, ScreenshotOfTheDemoStoresWeekOnTheAuditoriaPage)
{
    QTemporaryDir folder;
    WindowHarness h;
    h.Show();
    auditDemoDays(h, folder, 7, 40);
    saveScreenshot(h.Window(), QStringLiteral("auditoria.png"));
    showChartsPage(h);
    saveScreenshot(h.Window(), QStringLiteral("auditoria-graficos.png"));
}

// A month under pt_BR in a window of 1280 × 800: the findings of one check, the first selected and
// explained below them, and the days named on the charts of that check.
TEST(MainWindow, ScreenshotOfAMonthFilteredToOneCheckWithAFindingExplained)
{
    // Comes first so that the locale is in place before the window is built, and is undone after
    // the window is gone.
    BrazilianLocale brazilian;
    QTemporaryDir folder;
    WindowHarness h;
    h.Show();
    h.Window().resize(1280, 800);
    auditDemoDays(h, folder, 30, 60);
    auto* checks = h.Find<QComboBox>("cbxVerificacao");
    // Chosen by its exact text, so the order of the entries in the list does not matter.
    checks->setCurrentIndex(checks->findText(QStringLiteral("ValidaCustos")));
    auto* findings = h.Find<QTableView>("grdDivergencias");
    // An empty list has no first row to select, so the test stops here if the filter leaves
    // nothing.
    ASSERT_GT(findings->model()->rowCount(), 0);
    findings->setCurrentIndex(findings->model()->index(0, 0));
    ASSERT_TRUE(h.Find<QWidget>("pnlExplicacao")->isVisible());
    QCoreApplication::processEvents(); // the pane's room is laid out before the picture
    saveScreenshot(h.Window(), QStringLiteral("auditoria-mes.png"));
    showChartsPage(h);
    saveScreenshot(h.Window(), QStringLiteral("auditoria-mes-graficos.png"));
}

// The window belongs to the desktop entry that the package installs (its id, and the window class
// it names for X11) and carries the installed icon, found in the icon theme by the entry's name.
TEST(MainWindow, BelongsToTheInstalledDesktopEntryAndCarriesItsIcon)
{
    WindowHarness h;
    h.Show();
    // The file is found by the id the application gives for itself, so a wrong id already fails at
    // the open.
    QFile entry(QStringLiteral(NUVEXO_SOURCE_DIR "/packaging/") + QGuiApplication::desktopFileName() +
                QStringLiteral(".desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text)) << entry.fileName().toStdString();
    QMap<QString, QString> keys;
    for (const QString& line : QString::fromUtf8(entry.readAll()).split(u'\n'))
        if (const qsizetype equals = line.indexOf(u'='); equals > 0)
            keys.insert(line.left(equals), line.mid(equals + 1));
    EXPECT_EQ(keys.value(QStringLiteral("StartupWMClass")), QGuiApplication::applicationName());
    const QString iconName = keys.value(QStringLiteral("Icon"));

    // The rendered icons in a hicolor theme laid out as the package installs them.
    QTemporaryDir themes;
    const QString hicolor = themes.filePath(QStringLiteral("hicolor"));
    // The folders listed here must match the sections that the loop adds, or the theme lookup
    // misses them.
    QString index = QStringLiteral("[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps,48x48/apps,256x256/apps\n");
    for (const int size : {16, 48, 256}) {
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        ASSERT_TRUE(QDir(hicolor).mkpath(folder));
        // The icons are rendered by the build, so they must be there before this test runs.
        const QString rendered =
            QStringLiteral(NUVEXO_BIN_DIR "/../packaging/icons/%1x%1/").arg(size) + iconName + QStringLiteral(".png");
        ASSERT_TRUE(QFile::copy(rendered, hicolor + u'/' + folder + u'/' + iconName + QStringLiteral(".png")))
            << rendered.toStdString();
        // For 48 this adds the section [48x48/apps] with Size=48.
        index += QStringLiteral("[%1]\nSize=%2\nType=Fixed\n").arg(folder).arg(size);
    }
    QFile indexFile(hicolor + QStringLiteral("/index.theme"));
    ASSERT_TRUE(indexFile.open(QIODevice::WriteOnly));
    indexFile.write(index.toUtf8());
    // Closed before the theme is used, so that the whole index is on disk when it is read.
    indexFile.close();
    // The search paths and the theme name belong to the whole process; they are kept here and put
    // back at the end for the tests that follow.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    const QIcon icon = h.Window().windowIcon();
    EXPECT_EQ(icon.name(), iconName);
    EXPECT_FALSE(icon.isNull());
    // 48 is one of the three sizes laid out above, so the theme has an exact match to give.
    EXPECT_EQ(icon.pixmap(QSize(48, 48)).size(), QSize(48, 48));
    // An image without a single coloured pixel counts as all gray, so a blank picture of the right
    // size does not pass.
    EXPECT_FALSE(icon.pixmap(QSize(48, 48)).toImage().allGray()) << "the installed icon, not a blank one";
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);
}
