#pragma once

#include "app/uFrmAssistSQL.h"
#include "snapshot/uDmDados.h"
#include "testsupport/gui/ScriptedDialogs.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>

namespace nuvexo::testing {

// A control of a window by its objectName. A missing one fails the test and ends it, with the
// name and kind that were looked for.
template <class T> T* FindControl(QWidget& window, const QString& name)
{
    auto* control = window.findChild<T*>(name);
    if (!control) {
        const std::string what = "no " + std::string(T::staticMetaObject.className()) + " named " + name.toStdString() +
                                 " in " + window.objectName().toStdString();
        ADD_FAILURE() << what;
        throw std::logic_error(what);
    }
    return control;
}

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

    // A control of the window by its objectName (FindControl).
    template <class T> T* Find(const QString& name) { return FindControl<T>(*window_, name); }

private:
    QTemporaryDir home_;
    QByteArray savedEnvironment_[3];
    ScriptedDialogs dialogs_;
    std::unique_ptr<TdmDados> dados_;
    std::unique_ptr<TfrmAssistSQL> window_;
};

} // namespace nuvexo::testing
