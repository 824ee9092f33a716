#pragma once

#include <QString>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;
class QMessageBox;

namespace nuvexo {

struct SaveDialogOptions {
    QString initialFolder;
    QString defaultSuffix;      // appended when the chosen name has none
    QString filter;             // Qt filter text, e.g. "Excel file (*.xlsx)"
    QString suggestedName = {}; // the file name the dialog offers, in initialFolder
};

// Every modal box and dialog of the program goes through here, so that tests can answer
// them from a script and see what was shown, in order.
class ModalDialogs {
public:
    virtual ~ModalDialogs() = default;
    // The information box: caption "Gerador de DDT", no icon, OK.
    virtual void Information(QWidget* parent, const QString& text) = 0;
    // The default error box: caption "Gerador de DDT", error icon, OK. The text is final.
    virtual void DefaultError(QWidget* parent, const QString& text) = 0;
    // Runs an already built message dialog modally (CriarMensagem's); the caller reads the
    // result from the dialog afterwards. A scripted answer drives the real dialog.
    virtual void ExecMessageDialog(QMessageBox& dialog) = 0;
    // The save dialog; no value when the user cancels.
    virtual std::optional<QString> SaveFileName(QWidget* parent, const SaveDialogOptions& options) = 0;
};

// The save dialog as the real dialogs show it, not yet shown.
std::unique_ptr<QFileDialog> NewSaveDialog(QWidget* parent, const SaveDialogOptions& options);

// The dialogs in use; the real ones unless a test installed its own.
ModalDialogs& Dialogs();
void SetDialogs(ModalDialogs* dialogs); // nullptr restores the real ones

// The application title, the caption of every box.
inline QString ApplicationTitle()
{
    return QStringLiteral("Gerador de DDT");
}

// The default error box's text: a period is added when the last character sorts after it.
QString DefaultErrorText(const QString& message);

// A text as the boxes and the memo show it: CR LF, and a lone CR too, break the line.
QString DisplayedLines(QString text);

} // namespace nuvexo
