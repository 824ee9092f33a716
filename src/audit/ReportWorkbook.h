#pragma once

#include "export/AuditWorkbook.h"

#include <QString>

#include <functional>
#include <memory>

namespace nuvexo {

// The audit workbook of --report as a run feeds it, step by step. A step that fails drops the
// unsaved workbook, so that nothing is left behind, and says why through the run's own channel
// (its report's standard error); the run goes on, and Save tells at the end whether the workbook
// was written.
class ReportWorkbook {
public:
    explicit ReportWorkbook(std::function<void(const QString&)> say) : say_(std::move(say)) {}

    // Makes the workbook with the first call; later calls do nothing, whether it was made or not.
    void Make(const std::function<std::unique_ptr<AuditWorkbook>()>& make);

    // One step on the workbook, when there is one.
    void Step(const std::function<void(AuditWorkbook&)>& step);

    // Saves what was added, if the workbook was made; false when any step of it failed.
    bool Save();

    // Why the workbook could not be written, as first said; empty while nothing failed.
    const QString& Failure() const { return failure_; }

private:
    void attempt(const std::function<void()>& step);

    std::function<void(const QString&)> say_;
    std::unique_ptr<AuditWorkbook> book_;
    bool made_ = false;
    bool failed_ = false;
    QString failure_;
};

} // namespace nuvexo
