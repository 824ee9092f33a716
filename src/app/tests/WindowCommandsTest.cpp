/*
 * Drives the main window's commands through its buttons, keys and close box, and compares the
 * whole window with a fixed picture after each step. stateOf gathers that picture from the
 * widgets, the data module and the global DadosConsolidados, and the constants kAfterShow,
 * kConnected and kDisconnected are the states expected between commands. A test shows the window
 * before it connects, because the show steps reset the state and fill the boxes. Message boxes are
 * answered by the harness and logged, so an empty log is itself a check. The last test needs no
 * window and covers only the punctuation of error texts.
 */
#include "testsupport/core/QtPrinters.h"
#include "testsupport/core/StoreFixture.h"
#include "testsupport/gui/WindowHarness.h"

#include "platform/settings/ConnectionSettings.h"
#include "platform/system/Error.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

using Kind = ScriptedDialogs::Kind;

// The controls and flags that the commands change, as one comparable picture.
struct WindowState {
    // These have no default, so every picture should name them. The members below have one, and
    // the constants leave them out when they are empty, off or on the first page.
    bool editsEnabled, conectarVisible, desconectarVisible, executarEnabled, gerarEnabled, feedbackVisible;
    QString feedback{}, memo{};
    bool cesta = false, consolidated = false, snapshotOpen = false;
    int page = 0;

    // Compares every member, so a new one counts at once; operator<< and the list returned by
    // stateOf have to be extended by hand.
    bool operator==(const WindowState&) const = default;
};

// GoogleTest prints both sides of a failed comparison with this; without it the failure would show
// only raw bytes.
std::ostream& operator<<(std::ostream& out, const WindowState& s)
{
    return out << "edits " << s.editsEnabled << ", Conectar " << s.conectarVisible << ", Desconectar "
               << s.desconectarVisible << ", Executar " << s.executarEnabled << ", Gerar " << s.gerarEnabled
               << ", feedback " << s.feedbackVisible << " \"" << s.feedback.toStdString() << "\", memo \""
               << s.memo.toStdString() << "\", cesta " << s.cesta << ", consolidated " << s.consolidated
               << ", snapshot open " << s.snapshotOpen << ", page " << s.page;
}

// Takes the picture without changing anything, so it may be called at any time, also after the
// window has closed.
WindowState stateOf(WindowHarness& h)
{
    TfrmAssistSQL& w = h.Window();
    TdmDados& d = h.Dados();
    // One flag stands for three boxes, so the two checks below make sure that the other two agree
    // with it.
    const bool edits = h.Find<QLineEdit>("edtServer")->isEnabled();
    EXPECT_EQ(h.Find<QLineEdit>("edtUsuario")->isEnabled(), edits) << "the three boxes change together";
    EXPECT_EQ(h.Find<QLineEdit>("edtSenha")->isEnabled(), edits) << "the three boxes change together";
    // A single set left open counts as an open snapshot, so a release that forgets one of the five
    // is noticed.
    const bool open = d.cdsQXPEDCECF.Active() || d.cdsQXPEDIECF.Active() || d.cdsQXPEDIECFCESTA.Active() ||
                      d.cdsCMV.Active() || d.cdsQXPRESTECF.Active();
    // The order must be that of the members of WindowState: two swapped booleans would still
    // compile. Visibility is read with isHidden, which tells whether the widget itself was hidden.
    // isVisible would also turn false once the window is closed or another page is shown, and the
    // checks after a close would then fail.
    return {edits,
            !h.Find<QPushButton>("btnConectar")->isHidden(),
            !h.Find<QPushButton>("btnDesconectar")->isHidden(),
            h.Find<QPushButton>("btnExecutar")->isEnabled(),
            h.Find<QPushButton>("btnGerarDDT")->isEnabled(),
            !h.Find<QLabel>("lblFeedback")->isHidden(),
            h.Find<QLabel>("lblFeedback")->text(),
            w.MemoText(),
            h.Find<QCheckBox>("cbCesta")->isChecked(),
            DadosConsolidados,
            open,
            h.Find<QTabWidget>("pgcPrincipal")->currentIndex()};
}

// The state table's columns; the memo is empty, the basket flag, DadosConsolidados and the
// snapshot are off and the first page is shown in all three.
const WindowState kAfterShow{.editsEnabled = true,
                             .conectarVisible = true,
                             .desconectarVisible = false,
                             .executarEnabled = false,
                             .gerarEnabled = false,
                             .feedbackVisible = false,
                             .feedback = QStringLiteral("lblFeedback")};
// The boxes are locked while connected, and Conectar and Desconectar change places.
const WindowState kConnected{.editsEnabled = false,
                             .conectarVisible = false,
                             .desconectarVisible = true,
                             .executarEnabled = true,
                             .gerarEnabled = true,
                             .feedbackVisible = true,
                             .feedback = QStringLiteral("Conectado com sucesso!")};
// Not the same as the state after the show: Executar and Gerar DDT stay enabled, and the feedback
// label stays visible with an empty text, which is why no feedback is given here.
const WindowState kDisconnected{.editsEnabled = true,
                                .conectarVisible = true,
                                .desconectarVisible = false,
                                .executarEnabled = true,
                                .gerarEnabled = true,
                                .feedbackVisible = true};

// A sale of today with one basket component, so that a run loads all five sets and the flag.
void addSaleWithBasket(StoreFixture& store)
{
    // The figures agree with each other: a table price of 10 less 10 percent is 9, one unit is
    // sold at 9, and the header, the receivable and the basket row carry the same 9. The basket
    // row belongs to the item through codprod 501.
    store.AddHeader({.vltotal = 9, .vltabela = 10, .vlatend = 9, .vlsubtotal = 9});
    store.AddReceivable(1, 9);
    store.AddItem({.codprod = 501, .vlsubtotitem = 9, .qt = 1, .pvenda = 9, .ptabela = 10, .perdesc = 10});
    store.AddBasketRow({.codprod = 501, .codprodmp = 8001, .pvenda = 9, .ptabela = 10, .vlsubtotitem = 9});
}

// Gets the expected text by making the same failing connection in a session of its own, so the
// tests need not copy the database's wording.
QString databaseMessageFor(const QString& server)
{
    DbSession session;
    session.Server = server;
    try {
        session.SetConnected(true);
    } catch (const Error& error) {
        return error.message();
    }
    // Reached only when the connection worked, so the caller's test fails and does not go on
    // unnoticed with an empty message.
    ADD_FAILURE() << "connecting to " << server.toStdString() << " worked";
    return {};
}

} // namespace

TEST(WindowCommands, ShowStepsFillTheBoxesAndDisableExecute)
{
    WindowHarness h;
    // Set before the show, so that the picture below proves that the show steps turn it off.
    DadosConsolidados = true;
    EXPECT_EQ(h.Window().windowTitle(), QStringLiteral("Nuvexo"));
    h.Show();

    EXPECT_EQ(stateOf(h), kAfterShow);
    // The version is added by the show steps; the check before the show sees the bare name.
    // NUVEXO_VERSION has to be a string literal, since it is joined to the text when compiling.
    EXPECT_EQ(h.Window().windowTitle(), QStringLiteral("Nuvexo v" NUVEXO_VERSION));
    EXPECT_EQ(h.Find<QLineEdit>("edtServer")->text(), QStringLiteral("xe"));
    EXPECT_EQ(h.Find<QLineEdit>("edtUsuario")->text(), QStringLiteral("caixa"));
    EXPECT_EQ(h.Find<QLineEdit>("edtSenha")->text(), QString());
    EXPECT_TRUE(h.Boxes().Log().isEmpty()) << h.Boxes().Log().join(u'\n').toStdString();
}

TEST(WindowCommands, ConnectSucceedsThenDisconnects)
{
    StoreFixture store;
    WindowHarness h;
    h.Show();
    h.Connect(store.ConnectId());
    EXPECT_TRUE(h.Dados().dbLogin.Connected());
    EXPECT_EQ(h.Dados().dbLogin.Server, store.ConnectId());
    // The test sets no user, so this is the default from the box, passed on to the session.
    EXPECT_EQ(h.Dados().dbLogin.Username, QStringLiteral("caixa"));
    EXPECT_EQ(stateOf(h), kConnected);

    h.Click(h.Find<QPushButton>("btnDesconectar"));
    EXPECT_FALSE(h.Dados().dbLogin.Connected());
    EXPECT_EQ(stateOf(h), kDisconnected);
    EXPECT_TRUE(h.Boxes().Log().isEmpty()) << h.Boxes().Log().join(u'\n').toStdString();

    // Disconnect on a closed session changes nothing.
    h.Window().btnDesconectarClick();
    EXPECT_EQ(stateOf(h), kDisconnected);

    // Execute and Generate stay enabled and answer for themselves.
    h.Click(h.Find<QPushButton>("btnExecutar"));
    // The whole log is compared, so this is also the first box since the window was shown.
    EXPECT_EQ(h.Boxes().Log(),
              QStringList{QStringLiteral("error: É necessário criar a conexão com o banco do caixa primero.")});
}

TEST(WindowCommands, FailedConnectShowsTheDatabaseMessageThenTheFeedback)
{
    StoreFixture store;
    WindowHarness h;
    h.Show();
    // The folder exists and the file does not, so connecting fails at the database.
    const QString missing = QStringLiteral("sqlite:") + store.Folder() + QStringLiteral("/missing.sqlite");
    // Starts as true so that the check below also fails when the box never appears and the
    // function is never called.
    bool labelSetWhileBoxOpen = true;
    h.Boxes().WhileShown(Kind::Information, [&] { labelSetWhileBoxOpen = h.Find<QLabel>("lblFeedback")->isVisible(); });

    h.Connect(missing);

    EXPECT_EQ(h.Boxes().Log(), QStringList{QStringLiteral("information: ") + databaseMessageFor(missing)});
    EXPECT_FALSE(labelSetWhileBoxOpen) << "the label comes after the box";
    // A failed connection changes nothing but the label: the boxes stay open for a correction, and
    // Executar stays disabled because no connection has been made yet.
    WindowState failed = kAfterShow;
    failed.feedbackVisible = true;
    failed.feedback = QStringLiteral("Não foi possível realizar a conexão.");
    EXPECT_EQ(stateOf(h), failed);
    EXPECT_FALSE(h.Dados().dbLogin.Connected());

    // A later Connect works like a first one.
    h.Connect(store.ConnectId());
    EXPECT_EQ(stateOf(h), kConnected);
}

TEST(WindowCommands, ConnectWhileConnectedReportsTheOpenConnection)
{
    StoreFixture store;
    WindowHarness h;
    h.Show();
    h.Connect(store.ConnectId());

    h.Window().btnConectarClick(); // the button is hidden: pressed from code
    EXPECT_EQ(h.Boxes().Log(), QStringList{QStringLiteral("error: Conexão aberta!!")});
    // The refused second attempt neither drops the open session nor touches the feedback of the
    // first.
    EXPECT_EQ(stateOf(h), kConnected);
    EXPECT_TRUE(h.Dados().dbLogin.Connected());
}

TEST(WindowCommands, ClearWhileConnectedDisconnectsAndReleasesTheSnapshot)
{
    StoreFixture store;
    addSaleWithBasket(store);
    WindowHarness h;
    h.Show();
    h.Connect(store.ConnectId());
    h.Click(h.Find<QPushButton>("btnExecutar"));
    // These three must hold before Clear is pressed, or the checks after it would pass with
    // nothing to release.
    ASSERT_TRUE(h.Dados().cdsQXPEDIECFCESTA.Active());
    ASSERT_TRUE(h.Find<QCheckBox>("cbCesta")->isChecked());
    ASSERT_TRUE(DadosConsolidados);

    // Clear presses Disconnect, which presses Clear again; the inner Disconnect returns at once
    // and the second release finds everything closed.
    h.Click(h.Find<QPushButton>("btnClear"));
    // Covers the release as well: in this state the five sets are closed, the memo is empty and
    // both flags are off.
    EXPECT_EQ(stateOf(h), kDisconnected);
    EXPECT_FALSE(h.Dados().BasketFlag());
    EXPECT_FALSE(h.Dados().dbLogin.Connected());
    EXPECT_TRUE(h.Boxes().Log().isEmpty()) << h.Boxes().Log().join(u'\n').toStdString();

    // The next run loads the basket afresh.
    h.Connect(store.ConnectId());
    // A basket flag or set left over from the first run could keep the second from loading, so the
    // same sale is run again.
    h.Click(h.Find<QPushButton>("btnExecutar"));
    EXPECT_TRUE(h.Dados().cdsQXPEDIECFCESTA.Active());
    EXPECT_TRUE(h.Find<QCheckBox>("cbCesta")->isChecked());
}

TEST(WindowCommands, ClearWhileDisconnectedLeavesBoxesAndButtons)
{
    StoreFixture store;
    WindowHarness h;
    h.Show();
    // The failed connection makes the feedback label visible, which gives Clear a shown text to
    // empty while there is still no session.
    h.Connect(QStringLiteral("sqlite:") + store.Folder() + QStringLiteral("/missing.sqlite"));
    // Drops the box of the failed connection, so that the last log check sees only what Clear
    // does.
    h.Boxes().Forget();
    h.Find<QLineEdit>("edtServer")->setText(QStringLiteral("loja"));
    // Both flags are raised by hand, as no run has taken place, so that Clear has something to
    // turn off.
    DadosConsolidados = true;
    h.Dados().SetBasketFlag(true);
    ASSERT_TRUE(h.Find<QCheckBox>("cbCesta")->isChecked()) << "the check box follows the data module's flag";

    h.Click(h.Find<QPushButton>("btnClear"));

    // Built on kAfterShow and not on kDisconnected: no connection ever succeeded here, so Executar
    // and Gerar DDT are still disabled.
    WindowState cleared = kAfterShow;
    cleared.feedbackVisible = true; // as before: the failed Connect showed it
    cleared.feedback.clear();
    EXPECT_EQ(stateOf(h), cleared);
    EXPECT_FALSE(h.Dados().BasketFlag());
    EXPECT_EQ(h.Find<QLineEdit>("edtServer")->text(), QStringLiteral("loja"));
    EXPECT_TRUE(h.Boxes().Log().isEmpty()) << h.Boxes().Log().join(u'\n').toStdString();

    // Straight after the show steps the label stays hidden.
    WindowHarness fresh;
    fresh.Show();
    fresh.Click(fresh.Find<QPushButton>("btnClear"));
    // Until something writes to it the label holds "lblFeedback". Clear empties that text but does
    // not show the label.
    WindowState hiddenLabel = kAfterShow;
    hiddenLabel.feedback.clear();
    EXPECT_EQ(stateOf(fresh), hiddenLabel);
}

TEST(WindowCommands, BackShowsThePrincipalPage)
{
    WindowHarness h;
    h.Show();
    // The window opens on its first page, so another one is chosen first; otherwise a button that
    // does nothing would pass.
    h.Find<QTabWidget>("pgcPrincipal")->setCurrentWidget(h.Find<QWidget>("tbsInconsistencias"));
    h.Click(h.Find<QPushButton>("btnVoltar"));
    EXPECT_EQ(h.Find<QTabWidget>("pgcPrincipal")->currentWidget(), h.Find<QWidget>("tbsPrincipal"));
}

TEST(WindowCommands, ClosingByFecharOrTheCloseBoxDisconnectsAndSaves)
{
    // Each round has its own store and window, so the second way of closing cannot profit from
    // what the first one saved.
    for (const bool byButton : {true, false}) {
        SCOPED_TRACE(byButton ? "Fechar" : "close box");
        StoreFixture store;
        WindowHarness h;
        h.Show();
        QTest::keyClicks(h.Find<QLineEdit>("edtSenha"), QStringLiteral("segredo"));
        h.Connect(store.ConnectId());
        // Changed after connecting as "caixa". The box is locked for the operator, but setText
        // still works, and the saved "auditor" shows that closing stores the text in the box and
        // not the user of the session.
        h.Find<QLineEdit>("edtUsuario")->setText(QStringLiteral("auditor"));

        if (byButton)
            h.Click(h.Find<QPushButton>("btnFechar"));
        else
            h.Window().close();

        EXPECT_FALSE(h.Window().isVisible());
        EXPECT_FALSE(h.Dados().dbLogin.Connected());
        // Closing passes through the same state as Desconectar, and can still be read because
        // stateOf does not depend on the window being visible.
        EXPECT_EQ(stateOf(h), kDisconnected);
        EXPECT_TRUE(h.Boxes().Log().isEmpty()) << h.Boxes().Log().join(u'\n').toStdString();
        const ConnectionFields saved = ReadConnectionSettings();
        EXPECT_EQ(saved.server, store.ConnectId());
        EXPECT_EQ(saved.usuario, QStringLiteral("auditor"));
        EXPECT_EQ(saved.senha, QStringLiteral("segredo"));
    }
}

TEST(WindowCommands, FailedSaveIsReportedAndTheWindowStillCloses)
{
    WindowHarness h;
    h.Show();
    // A file where the settings folder should be: the settings cannot be written.
    QFile blocker(QDir(h.Home()).filePath(QStringLiteral("config/Nuvexo")));
    // Needs the folder "config" to exist already; if it did not, the open would fail and stop the
    // test here.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    h.Click(h.Find<QPushButton>("btnFechar"));

    ASSERT_EQ(h.Boxes().Texts(Kind::DefaultError).size(), 1) << h.Boxes().Log().join(u'\n').toStdString();
    // Only the start and the end of the message are compared, which leaves the path in the middle
    // free.
    EXPECT_TRUE(h.Boxes().Texts(Kind::DefaultError).front().startsWith(QStringLiteral("Unable to write to ")));
    EXPECT_TRUE(h.Boxes().Texts(Kind::DefaultError).front().endsWith(QStringLiteral(".ini.")));
    EXPECT_FALSE(h.Window().isVisible());
}

TEST(WindowCommands, EnterMovesThroughTheBoxesAndConnects)
{
    StoreFixture store;
    WindowHarness h;
    h.Show();
    h.Find<QLineEdit>("edtServer")->setFocus();
    h.Find<QLineEdit>("edtServer")->clear();
    QTest::keyClicks(h.Find<QLineEdit>("edtServer"), store.ConnectId());

    // Each key goes to whatever has the focus at that moment, as on a real keyboard, so a wrong
    // step also upsets the ones after it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), h.Find<QLineEdit>("edtUsuario"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter); // the keypad's Enter too
    EXPECT_EQ(QApplication::focusWidget(), h.Find<QLineEdit>("edtSenha")) << "the hidden cbCesta is skipped";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), h.Find<QPushButton>("btnConectar"))
        << "the hidden btnDesconectar is skipped";
    // Reaching the button with Enter must not press it; only the next Enter, with the focus
    // already on it, connects.
    EXPECT_FALSE(h.Dados().dbLogin.Connected());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(h.Dados().dbLogin.Connected());
    EXPECT_EQ(stateOf(h), kConnected);
}

TEST(WindowCommands, EnterInTheMemoStaysThere)
{
    WindowHarness h;
    h.Show();
    // The memo's page must be in front first, because a widget on a hidden page cannot take the
    // focus.
    h.Find<QTabWidget>("pgcPrincipal")->setCurrentWidget(h.Find<QWidget>("tbsInconsistencias"));
    h.Find<QPlainTextEdit>("mmInconsistencias")->setFocus();
    QTest::keyClick(h.Find<QPlainTextEdit>("mmInconsistencias"), Qt::Key_Return);
    // Enter moves on from the boxes, but in a text of several lines it belongs to the text, so the
    // focus must not leave.
    EXPECT_EQ(QApplication::focusWidget(), h.Find<QPlainTextEdit>("mmInconsistencias"));
}

TEST(WindowCommands, F8PressesExecuteOnlyWhileItIsEnabled)
{
    StoreFixture store;
    WindowHarness h;
    h.Show();
    h.Find<QLineEdit>("edtUsuario")->setFocus();
    QTest::keyClick(h.Find<QLineEdit>("edtUsuario"), Qt::Key_F8);
    EXPECT_TRUE(h.Boxes().Log().isEmpty()) << "Execute is disabled after the show steps";

    // Connecting and disconnecting again leaves Executar enabled with no session. F8 then has a
    // visible effect, the error box, without running anything on the store.
    h.Connect(store.ConnectId());
    h.Click(h.Find<QPushButton>("btnDesconectar"));
    h.Find<QLineEdit>("edtUsuario")->setFocus();
    QTest::keyClick(h.Find<QLineEdit>("edtUsuario"), Qt::Key_F8);
    EXPECT_EQ(h.Boxes().Log(),
              QStringList{QStringLiteral("error: É necessário criar a conexão com o banco do caixa primero.")});
}

TEST(DefaultErrorText, AddsAPeriodWhenTheLastCharacterSortsAfterIt)
{
    // Pairs of message and shown text. The rule looks only at the last character and adds a period
    // when its code is above that of '.', 0x2E. So '!' (0x21) stays as it is, '1' (0x31) and the
    // letters get a period, a final period is not doubled, and an empty message stays empty.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"Conexão aberta!!", u"Conexão aberta!!"},
        {u"Floating point division by zero", u"Floating point division by zero."},
        {u"Já termina.", u"Já termina."},
        {u"ORA-12154: (x)", u"ORA-12154: (x)"}, // ')' sorts before '.'
        {u"Traço -", u"Traço -"},               // '-' just before '.'
        {u"Caminho /", u"Caminho /."},          // '/' just after '.'
        {u"Código 1", u"Código 1."},
        {u"Não", u"Não."},
        {u"", u""},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(DefaultErrorText(QString::fromUtf16(message)), QString::fromUtf16(shown))
            << QString::fromUtf16(message).toStdString();
}
