// The audit workbook of --report, built as the run feeds it; a step that fails drops it and says why.
#include "audit/ReportWorkbook.h"

#include "platform/system/Error.h"

namespace nuvexo {

void ReportWorkbook::Make(const std::function<std::unique_ptr<AuditWorkbook>()>& make)
{
    if (made_)
        return;
    // Set first, so that a make that throws still counts and no later call tries again.
    made_ = true;
    attempt([&] { book_ = make(); });
}

void ReportWorkbook::Step(const std::function<void(AuditWorkbook&)>& step)
{
    if (book_)
        attempt([&] { step(*book_); });
}

bool ReportWorkbook::Save()
{
    Step([](AuditWorkbook& book) { book.Save(); });
    return !failed_;
}

void ReportWorkbook::attempt(const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& error) {
        failed_ = true;
        book_.reset();
        const QString message = OperatorMessage(error);
        if (failure_.isEmpty())
            failure_ = message;
        say_(message);
    }
}

} // namespace nuvexo
