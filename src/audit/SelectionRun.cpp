// The one way a sale, a day or a period is audited, by the command and the window alike.
#include "audit/SelectionRun.h"

#include "platform/oracle/ReadMoment.h"
#include "platform/system/Error.h"
#include "snapshot/SaleSelection.h"

namespace nuvexo {

namespace {

// Both the single sale and the period deliver through here. Without a done step the result is
// dropped, yet the sale still counts in the outcome.
void handOn(const SelectionSteps& steps, SaleAudit&& sale)
{
    if (steps.done)
        steps.done(std::move(sale));
}

SelectionOutcome auditOneSale(const AuditSelection& selection, TdmDados& dados, const SelectionSteps& steps)
{
    const ChosenSaleLoad chosen = LoadChosenSale(dados, selection.sale, selection.day);
    // A failed load keeps its own message and ending, so that a caller can tell it from a sale
    // that does not exist.
    if (!chosen.load.Loaded()) {
        if (chosen.load.outcome == SnapshotLoad::Outcome::Failed)
            return {SelectionOutcome::Ending::LoadFailed, chosen.load.message};
        return {SelectionOutcome::Ending::NoSale, NoSaleMessage(selection.sale, selection.day, selection.day)};
    }
    // Asked before the identity lookup and the audit, so a false here costs no further query and
    // hands nothing on.
    if (steps.loaded && !steps.loaded(dados))
        return {SelectionOutcome::Ending::Stopped, {}};
    // The identity found while choosing the sale is used first; the day is queried only when there
    // is none and the caller wants it. If that query fails the run ends as LoadFailed, although
    // the sale itself was loaded.
    std::optional<SaleIdentity> identity = chosen.identity;
    if (!identity && steps.needsIdentity) {
        try {
            identity = LatestSaleIdentity(dados.dbLogin, selection.day);
        } catch (const std::exception& error) {
            return {SelectionOutcome::Ending::LoadFailed, OperatorMessage(error)};
        }
    }
    handOn(steps, AuditLoadedSale(dados, identity.value_or(SaleIdentity{})));
    return {SelectionOutcome::Ending::Audited, {}, 1};
}

} // namespace

// A period takes precedence over a sale or day also set. The list of jobs must not be empty, as a
// single sale takes its front without checking.
SelectionOutcome RunSelection(const AuditSelection& selection, const std::vector<TdmDados*>& jobs,
                              const SelectionSteps& steps)
{
    if (!selection.period)
        return auditOneSale(selection, *jobs.front(), steps);
    const auto& [from, to] = *selection.period;
    const std::size_t sales = AuditPeriod(
        jobs, from, to, [&steps](SaleAudit&& sale) { handOn(steps, std::move(sale)); }, steps.reconnect);
    if (sales == 0)
        return {SelectionOutcome::Ending::NoSale, NoSaleMessage(std::nullopt, from, to)};
    // The period noted on this thread how it read an Oracle database.
    const std::optional<ReadMoment> moment = LastReadMoment();
    // PeriodMoment clears the thread's moment as it begins, so a period on SQLite gives an empty
    // text here rather than an earlier run's moment.
    return {SelectionOutcome::Ending::Audited, {}, sales, moment ? ReadMomentText(*moment) : QString()};
}

} // namespace nuvexo
