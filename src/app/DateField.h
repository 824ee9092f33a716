#pragma once

#include <QDateEdit>
#include <QStringList>
#include <functional>

namespace nuvexo {

// A date field that takes a date as the auditor types it, dd/MM/yyyy, whatever the toolkit's own
// date parsing would make of it: digits typed over the whole text start the date anew from its
// day; a digit typed in one part (where a click left the cursor, or the part selected) replaces
// that part; a part is left for the next one when it is full, at a '/' or with Tab. The field
// shows exactly what was typed. A text that names no day (an incomplete date, 31 of February) is
// not silently turned back into the date shown before: the field remembers it, so that the audit
// refuses it. The arrows, the calendar and setDate work as the toolkit's field does.
class DateField final : public QDateEdit {
public:
    explicit DateField(QWidget* parent = nullptr);

    // The date the field shows as typed; invalid when the text names no day of the calendar.
    QDate Typed() const;
    // The text typed, also when the field has turned it back.
    QString TypedText() const;

    // Called after each key that changed the text typed, a date or not.
    std::function<void()> Typing;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void beginTyping();
    void typeDigit(QChar digit);
    void leavePart(int next);
    void show();
    void writeText(const QString& text, int start, int length);

    bool typing_ = false;   // the parts below are the field's text
    QStringList parts_;     // day, month and year as typed
    int part_ = 0;          // the part the next digit goes to
    bool fresh_ = false;    // the next digit replaces the part rather than adding to it
    bool advanced_ = false; // the last digit filled its part and moved on to the next
    bool writing_ = false;
    QString refused_; // a text that named no day, turned back as the field lost the focus
};

} // namespace nuvexo
