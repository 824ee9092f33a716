#pragma once

#include "audit/AuditRun.h"

#include <QDate>
#include <QString>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace nuvexo {

// What an audit covers, as nuvexo-audit's --sale, --date and --all choose it and the window's
// Auditoria page does: one sale by its number, else every sale of a period, else the latest sale of
// a day (of today without one).
struct AuditSelection {
    std::optional<qint64> sale;
    std::optional<QDate> day;
    std::optional<std::pair<QDate, QDate>> period;
};

// What the run of a selection does beside auditing. Every member may be left empty.
struct SelectionSteps {
    // Each sale's result, in NUMPEDECF order, as soon as it and the sales before it are done.
    std::function<void(SaleAudit&&)> done;
    // One sale has just been loaded into the first job's data module; false ends the run there,
    // before it is audited (the command prints the snapshot instead).
    std::function<bool(TdmDados&)> loaded;
    // Whether a sale chosen by its day is looked up for its identity (the window always shows it).
    bool needsIdentity = true;
    // A period's job connects its session once more after the database ended it (AuditPeriod).
    Reconnect reconnect;
};

// How the run of a selection ended: Audited (its sales handed on; Stopped when `loaded` ended it),
// or with no sale or a failed load of the one sale and the message saying why.
struct SelectionOutcome {
    enum class Ending { Audited, Stopped, NoSale, LoadFailed };
    Ending ending = Ending::Audited;
    QString message;
    std::size_t sales = 0;
    // How an Oracle period read its database (ReadMomentText), empty otherwise.
    QString readMoment = {};
};

// The run of a selection over the jobs' data modules, each connected on its own session (one sale
// reads through the first alone). A failure that leaves a period unreadable throws Error, after
// the sales before it have been handed on, as AuditPeriod does.
SelectionOutcome RunSelection(const AuditSelection& selection, const std::vector<TdmDados*>& jobs,
                              const SelectionSteps& steps);

} // namespace nuvexo
