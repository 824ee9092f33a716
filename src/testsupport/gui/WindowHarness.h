#pragma once

#include "app/uFrmAssistSQL.h"
#include "snapshot/uDmDados.h"
#include "testsupport/gui/ScriptedDialogs.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace nuvexo::testing {

// The QApplication of a GUI test; created on first use.
void EnsureApplication();

// The main window as the program builds it, over a data module, with every box answered from
// a script and the settings in a private temporary home.
class WindowHarness {
public:
    WindowHarness();
    ~WindowHarness();
    WindowHarness(const WindowHarness&) = delete;
    WindowHarness& operator=(const WindowHarness&) = delete;

    // Shows the window (the show steps run) and waits until it is exposed and active.
    void Show();

    // Types the service name into edtServer and clicks btnConectar, as an operator would.
    void Connect(const QString& server);
    // Clicks a visible, enabled button of the window with the mouse.
    void Click(QAbstractButton* button);

    TfrmAssistSQL& Window() { return *window_; }
    TdmDados& Dados() { return *dados_; }
    ScriptedDialogs& Boxes() { return dialogs_; }
    // The private home: XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CONFIG_DIRS point inside it.
    QString Home() const { return home_.path(); }

    // A control by its objectName; fails the test when there is none of that kind.
    template <class T> T* Find(const QString& name)
    {
        auto* control = window_->findChild<T*>(name);
        if (!control)
            ADD_FAILURE() << "No control " << name.toStdString();
        return control;
    }

private:
    QTemporaryDir home_;
    QByteArray savedEnvironment_[3];
    ScriptedDialogs dialogs_;
    std::unique_ptr<TdmDados> dados_;
    std::unique_ptr<TfrmAssistSQL> window_;
};

} // namespace nuvexo::testing
