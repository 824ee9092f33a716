/*
 * Sets up the main window for a test much as the program does, but with private settings folders
 * and scripted boxes. The constructor makes the application, points the XDG variables into the
 * temporary home and only then builds the window and data module; Show comes next, before Connect
 * and Click, which need visible controls. The destructor takes this down in reverse and puts the
 * environment back.
 */
#include "testsupport/gui/WindowHarness.h"

#include "app/Startup.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace nuvexo::testing {

namespace {

const char* const environmentNames[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS"};

} // namespace

void EnsureApplication()
{
    if (QApplication::instance())
        return;
    // QApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "nuvexo-test";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends, as the program's own does.
    static QApplication* application = new QApplication(argc, argv);
    PrepareApplication(*application);
}

WindowHarness::WindowHarness()
{
    EnsureApplication();
    const QString folders[] = {home_.filePath(QStringLiteral("config")), home_.filePath(QStringLiteral("data")),
                               home_.filePath(QStringLiteral("system"))};
    for (int i = 0; i < 3; ++i) {
        // A variable that is not set gives a null array, which the destructor tells apart from an
        // empty value.
        savedEnvironment_[i] = qgetenv(environmentNames[i]);
        QDir().mkpath(folders[i]);
        qputenv(environmentNames[i], folders[i].toLocal8Bit());
    }
    // The start-up's order: the window first, then the data module handed to it.
    window_ = std::make_unique<TfrmAssistSQL>();
    dados_ = std::make_unique<TdmDados>();
    window_->SetDataModule(dados_.get());
}

WindowHarness::~WindowHarness()
{
    // An answer or a look that no box asked for means the window skipped a box the test expected.
    EXPECT_EQ(dialogs_.UnusedAnswers(), 0) << "answers queued for boxes that never came";
    // The window points to the data module and so goes first; both go while the variables still
    // lead to the private home.
    window_.reset();
    dados_.reset();
    for (int i = 0; i < 3; ++i) {
        if (savedEnvironment_[i].isNull())
            qunsetenv(environmentNames[i]);
        else
            qputenv(environmentNames[i], savedEnvironment_[i]);
    }
}

void WindowHarness::Show()
{
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_.get()))
        ADD_FAILURE() << "The window was not exposed";
    window_->activateWindow();
    if (!QTest::qWaitForWindowActive(window_.get()))
        ADD_FAILURE() << "The window did not become active";
}

void WindowHarness::Connect(const QString& server)
{
    auto* edtServer = Find<QLineEdit>(QStringLiteral("edtServer"));
    // keyClicks types into the text already there, so a name filled in earlier has to go first.
    edtServer->clear();
    QTest::keyClicks(edtServer, server);
    Click(Find<QPushButton>(QStringLiteral("btnConectar")));
}

void WindowHarness::Click(QAbstractButton* button)
{
    // The failure does not end the test; the click is still sent.
    if (!button->isVisible() || !button->isEnabled())
        ADD_FAILURE() << "The operator cannot click " << button->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace nuvexo::testing
