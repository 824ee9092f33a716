// The one way every box and dialog of the window is shown, the real ones or those a test answers from a script.
#include "app/ModalDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace nuvexo {

namespace {

void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, ApplicationTitle(), DisplayedLines(text), QMessageBox::Ok, parent);
    // Messages come from databases and files: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

class RealDialogs : public ModalDialogs {
public:
    void Information(QWidget* parent, const QString& text) override { showBox(parent, QMessageBox::NoIcon, text); }

    void DefaultError(QWidget* parent, const QString& text) override { showBox(parent, QMessageBox::Critical, text); }

    void ExecMessageDialog(QMessageBox& dialog) override { dialog.exec(); }

    std::optional<QString> SaveFileName(QWidget* parent, const SaveDialogOptions& options) override
    {
        const std::unique_ptr<QFileDialog> dialog = NewSaveDialog(parent, options);
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
            return std::nullopt;
        return dialog->selectedFiles().constFirst();
    }
};

ModalDialogs* installed = nullptr;

} // namespace

std::unique_ptr<QFileDialog> NewSaveDialog(QWidget* parent, const SaveDialogOptions& options)
{
    auto dialog = std::make_unique<QFileDialog>(parent, QString(), options.initialFolder, options.filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(options.defaultSuffix);
    if (!options.suggestedName.isEmpty())
        dialog->selectFile(options.suggestedName);
    // The export replaces a chosen file without a question; the workbook's alerts are off too.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    // Qt's own dialog speaks Portuguese through Qt's translations; a desktop's native one would
    // follow the user's locale instead.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    return dialog;
}

ModalDialogs& Dialogs()
{
    static RealDialogs real;
    return installed ? *installed : real;
}

void SetDialogs(ModalDialogs* dialogs)
{
    installed = dialogs;
}

QString DisplayedLines(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString DefaultErrorText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

} // namespace nuvexo
