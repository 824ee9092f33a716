#pragma once

#include "app/MessageDialogKinds.h"

#include <QHash>
#include <QMessageBox>

namespace nuvexo {

// The message dialog of CriarMensagem: Portuguese button captions, the default and escape
// buttons of the button set, and the modal result of the button that ended it. Closing it
// by the close box ends it with the result of Cancel, also when it has no Cancel button; the
// Help button does not end it.
class LocalizedMessageBox : public QMessageBox {
    Q_OBJECT

public:
    LocalizedMessageBox(const QString& text, const QString& caption, TMsgDlgType kind, TMsgDlgButtons buttons,
                        QWidget* parent = nullptr);

    // The modal result once the dialog has ended: 1 OK, 2 Cancel, ..., 11 Close; 0 when none.
    int ModalResult() const;
    // The answer text of a modal result; empty text for results outside 1 to 10.
    static QString AnswerFor(int modalResult);
    // How wide the dialog is at least, so that the title bar shows its whole caption.
    static int WidthForCaption(const QString& caption, const QFont& font);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QHash<const QAbstractButton*, int> results_;
    QAbstractButton* escape_ = nullptr;
    bool closedByBox_ = false;
};

} // namespace nuvexo
