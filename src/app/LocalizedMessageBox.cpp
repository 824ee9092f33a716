// The window's message box (CriarMensagem) with Portuguese captions and the modal result of the button that closed it.
#include "app/LocalizedMessageBox.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPushButton>

#include <algorithm>

namespace nuvexo {

namespace {

constexpr int kResultCancel = 2;
// What a title bar keeps beside its caption: the window's icon, the minimise and close buttons and
// the margins between them, as the common desktops draw them.
constexpr int kTitleBarControls = 160;

struct ButtonKind {
    TMsgDlgBtn button;
    QMessageBox::StandardButton standard; // NoButton: a button of our own
    int modalResult;
};

// In the order the dialog lays them out.
const ButtonKind kButtonKinds[] = {
    {mbYes, QMessageBox::Yes, 6},         {mbNo, QMessageBox::No, 7},
    {mbOK, QMessageBox::Ok, 1},           {mbCancel, QMessageBox::Cancel, 2},
    {mbAbort, QMessageBox::Abort, 3},     {mbRetry, QMessageBox::Retry, 4},
    {mbIgnore, QMessageBox::Ignore, 5},   {mbAll, QMessageBox::NoButton, 8},
    {mbNoToAll, QMessageBox::NoToAll, 9}, {mbYesToAll, QMessageBox::YesToAll, 10},
    {mbHelp, QMessageBox::Help, 0},       {mbClose, QMessageBox::Close, 11},
};

// Captions of the results 1 to 10.
const char16_t* const captions[] = {u"OK",  u"Cancelar", u"Abortar", u"Repetir",     u"Ignorar",
                                    u"Sim", u"Não",      u"Todos",   u"Não P/Todos", u"Sim p/todos"};
const char16_t* const answers[] = {u"OK",  u"Cancelar", u"Abortar", u"Repetir",      u"Ignorar",
                                   u"Sim", u"Não",      u"Todos",   u"Não p/ todos", u"Sim p/ todos"};

QMessageBox::Icon iconFor(TMsgDlgType kind)
{
    switch (kind) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

LocalizedMessageBox::LocalizedMessageBox(const QString& text, const QString& caption, TMsgDlgType kind,
                                         TMsgDlgButtons buttons, QWidget* parent)
    : QMessageBox(iconFor(kind), caption, text, QMessageBox::NoButton, parent)
{
    setTextFormat(Qt::PlainText);
    QHash<TMsgDlgBtn, QPushButton*> added;
    for (const ButtonKind& kind : kButtonKinds) {
        if (!(buttons & kind.button))
            continue;
        QPushButton* button = kind.standard == QMessageBox::NoButton ? addButton(QString(), QMessageBox::AcceptRole)
                                                                     : addButton(kind.standard);
        if (kind.modalResult >= 1 && kind.modalResult <= 10)
            button->setText(QString::fromUtf16(captions[kind.modalResult - 1]));
        if (kind.modalResult == 9 || kind.modalResult == 10)
            button->setFixedWidth(90);
        results_.insert(button, kind.modalResult);
        added.insert(kind.button, button);
    }
    // Help offers help without ending the question: its click must not reach the dialog.
    if (QPushButton* help = added.value(mbHelp)) {
        if (auto* box = findChild<QDialogButtonBox*>())
            QObject::disconnect(help, &QAbstractButton::clicked, box, nullptr);
    }

    for (TMsgDlgBtn candidate : {mbOK, mbYes, mbRetry}) {
        if (QPushButton* button = added.value(candidate)) {
            setDefaultButton(button);
            break;
        }
    }
    for (TMsgDlgBtn candidate : {mbCancel, mbNo, mbOK}) {
        if (QPushButton* button = added.value(candidate)) {
            escape_ = button;
            setEscapeButton(button);
            break;
        }
    }
}

int LocalizedMessageBox::ModalResult() const
{
    if (closedByBox_)
        return kResultCancel;
    return results_.value(clickedButton(), 0);
}

QString LocalizedMessageBox::AnswerFor(int modalResult)
{
    if (modalResult < 1 || modalResult > 10)
        return {};
    return QString::fromUtf16(answers[modalResult - 1]);
}

int LocalizedMessageBox::WidthForCaption(const QString& caption, const QFont& font)
{
    // Desktops draw captions in a title font of their own, commonly bold and larger than the
    // window's 11 pixels; half as large again covers the usual ones.
    QFont title = font;
    title.setBold(true);
    title.setPixelSize(std::max(1, font.pixelSize() > 0 ? font.pixelSize() * 3 / 2 : 16));
    return QFontMetrics(title).horizontalAdvance(caption) + kTitleBarControls;
}

void LocalizedMessageBox::showEvent(QShowEvent* event)
{
    // A question as short as "Deseja abrir o arquivo?" over two buttons makes a box too narrow for
    // its caption, which the title bar then cuts ("Gerad... DDT").
    QMessageBox::showEvent(event);
    const int needed = WidthForCaption(windowTitle(), font());
    if (width() < needed)
        setFixedSize(needed, height());
}

void LocalizedMessageBox::closeEvent(QCloseEvent* event)
{
    // QMessageBox refuses the close box when no button answers Esc; here it always answers Cancel.
    closedByBox_ = true;
    QDialog::closeEvent(event);
}

void LocalizedMessageBox::keyPressEvent(QKeyEvent* event)
{
    // Only the escape button of the set answers Esc, never one that Qt would guess.
    if (event->matches(QKeySequence::Cancel)) {
        if (escape_)
            escape_->click();
        event->accept();
        return;
    }
    QMessageBox::keyPressEvent(event);
}

} // namespace nuvexo
