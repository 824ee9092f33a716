// Enter moves the focus to the next control as Tab does, except where Enter has a meaning of its own.
#include "app/EnterAsTab.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace nuvexo {

EnterAsTab::EnterAsTab(QWidget* window) : QObject(window), window_(window)
{
    window->installEventFilter(this);
    for (QWidget* child : window->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool EnterAsTab::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    auto* control = qobject_cast<QWidget*>(watched);
    // The event arrives at the focused control first and is then offered to its parents;
    // only the focused one decides.
    if (!control || control != QApplication::focusWidget() || control->window() != window_)
        return false;
    if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QPlainTextEdit*>(control) ||
        qobject_cast<QTextEdit*>(control))
        return false;
    // A Tab sent to the control moves the focus through the window's own tab chain.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(control, &tab);
    return true;
}

} // namespace nuvexo
