// A date field that takes a date as it is typed, whole or part by part.
#include "app/DateField.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

#include <utility>

namespace nuvexo {

namespace {

// The digits of each part of dd/MM/yyyy.
constexpr int kPartLength[] = {2, 2, 4};
constexpr int kParts = 3;

// The part of "dd/MM/yyyy" a text position is in: its digits and the separator after them.
int partAt(const QString& text, int position)
{
    const int first = int(text.indexOf(QLatin1Char('/')));
    const int second = first < 0 ? -1 : int(text.indexOf(QLatin1Char('/'), first + 1));
    if (first < 0 || position <= first)
        return 0;
    if (second < 0 || position <= second)
        return 1;
    return 2;
}

} // namespace

DateField::DateField(QWidget* parent) : QDateEdit(parent)
{
    setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    connect(this, &QDateEdit::dateChanged, this, [this] {
        // A date set from the calendar, the arrows or by the program is a date, not a refused text.
        if (writing_)
            return;
        refused_.clear();
        typing_ = false;
    });
}

QDate DateField::Typed() const
{
    if (!refused_.isEmpty())
        return {};
    return QDate::fromString(text().trimmed(), displayFormat());
}

QString DateField::TypedText() const
{
    return refused_.isEmpty() ? text() : refused_;
}

void DateField::beginTyping()
{
    QLineEdit* edit = lineEdit();
    const QString text = edit->text();
    refused_.clear();
    if (edit->hasSelectedText() && edit->selectedText().contains(QLatin1Char('/'))) {
        // Typed over more than one part: the date starts anew from its day.
        parts_ = {QString(), QString(), QString()};
        part_ = 0;
    } else {
        parts_ = text.split(QLatin1Char('/'));
        while (parts_.size() < kParts)
            parts_ << QString();
        part_ = partAt(text, edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition());
    }
    fresh_ = true;
    typing_ = true;
}

void DateField::typeDigit(QChar digit)
{
    QString& part = parts_[part_];
    if (fresh_ || part.size() >= kPartLength[part_])
        part.clear();
    fresh_ = false;
    part += digit;
    if (part.size() == kPartLength[part_] && part_ + 1 < kParts) {
        leavePart(part_ + 1);
        advanced_ = true;
    }
}

void DateField::leavePart(int next)
{
    // A day or month of one digit is the same day or month with a leading zero.
    if (parts_[part_].size() == 1 && part_ < 2)
        parts_[part_].prepend(QLatin1Char('0'));
    part_ = next;
    fresh_ = true;
}

void DateField::writeText(const QString& text, int start, int length)
{
    // Nor may its validator correct the text on its way in (31/02 to 28/02), nor its cursor's
    // moves put its own text back.
    QLineEdit* edit = lineEdit();
    const QSignalBlocker quiet(edit);
    const QValidator* validator = edit->validator();
    edit->setValidator(nullptr);
    edit->setText(text);
    edit->setValidator(validator);
    if (length > 0)
        edit->setSelection(start, length);
    else
        edit->setCursorPosition(start);
}

void DateField::show()
{
    const QString text = parts_.join(QLatin1Char('/'));
    writing_ = true;
    // The toolkit's own parsing would turn a part typed so far into another date.
    if (const QDate typed = QDate::fromString(text, displayFormat()); typed.isValid())
        setDate(typed);
    writing_ = false;
    int start = 0;
    for (int part = 0; part < part_; ++part)
        start += int(parts_[part].size()) + 1;
    const int length = int(parts_[part_].size());
    writeText(text, fresh_ ? start : start + length, fresh_ ? length : 0);
    if (Typing)
        Typing();
}

void DateField::keyPressEvent(QKeyEvent* event)
{
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const QString text = event->text();
    const bool digit = plain && text.size() == 1 && text.front().isDigit();
    const bool separator = plain && typing_ && (text == QLatin1String("/") || text == QLatin1String("."));
    const bool backspace = typing_ && event->key() == Qt::Key_Backspace;
    if (!digit && !separator && !backspace) {
        if (event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab)
            typing_ = false;
        QDateEdit::keyPressEvent(event);
        return;
    }
    if (digit && !typing_)
        beginTyping();
    const bool advanced = std::exchange(advanced_, false);
    if (digit)
        typeDigit(text.front());
    else if (separator && !advanced && !parts_[part_].isEmpty() && part_ + 1 < kParts)
        leavePart(part_ + 1);
    else if (backspace) {
        if (!fresh_ && !parts_[part_].isEmpty())
            parts_[part_].chop(1);
        else if (part_ > 0)
            --part_;
        fresh_ = false;
    }
    show();
    event->accept();
}

bool DateField::focusNextPrevChild(bool next)
{
    if (!typing_)
        beginTyping();
    // Tab after a part that filled itself stays in the part it moved on to.
    if (std::exchange(advanced_, false) && next)
        return true;
    const int to = part_ + (next ? 1 : -1);
    if (to < 0 || to >= kParts) {
        typing_ = false;
        return QAbstractSpinBox::focusNextPrevChild(next);
    }
    leavePart(to);
    show();
    return true;
}

void DateField::focusOutEvent(QFocusEvent* event)
{
    typing_ = false;
    advanced_ = false;
    const QString typed = text();
    QDateEdit::focusOutEvent(event);
    if (text() == typed || QDate::fromString(typed.trimmed(), displayFormat()).isValid())
        return;
    // The field goes on showing what was typed, which the audit refuses, rather than another date.
    refused_ = typed;
    writeText(typed, int(typed.size()), 0);
}

void DateField::mousePressEvent(QMouseEvent* event)
{
    typing_ = false;
    QDateEdit::mousePressEvent(event);
}

} // namespace nuvexo
