#pragma once

#include "platform/oracle/ReadMoment.h"
#include "snapshot/uDmDados.h"

#include <QString>
#include <optional>
#include <vector>

namespace nuvexo {

// The one moment at which every session of a period on Oracle reads the database: the SCN read when
// the period begins, and on every job's session flashback mode at it (DBMS_FLASHBACK, rather than
// AS OF SCN in each statement: one call a session covers every statement it runs, the sale's own
// statements too, with their texts unchanged, and it needs one grant, EXECUTE on DBMS_FLASHBACK,
// instead of FLASHBACK on each of the five tables). Without that grant each session reads in a
// read-only transaction of its own, as its stream begins it. Nothing changes on SQLite: a store's
// copy does not change while it is read.
class PeriodMoment {
public:
    // Reads the SCN on the first job's session and puts every job's session at it. Records the
    // moment as this thread's LastReadMoment (none on SQLite). Throws Error with the database's
    // message, or MomentLostMessage's.
    explicit PeriodMoment(const std::vector<TdmDados*>& jobs);
    // Ends flashback mode on every session still connected: a session the window goes on using
    // reads the database as it is.
    ~PeriodMoment();
    PeriodMoment(const PeriodMoment&) = delete;
    PeriodMoment& operator=(const PeriodMoment&) = delete;

    // A job's session that connected again: at the same SCN. Safe from the jobs' threads at once.
    void Join(DbSession& session) const;

private:
    std::vector<DbSession*> sessions_;
    std::optional<ReadMoment> moment_;
};

// The run's message when an error says that the database no longer keeps what reading at the
// period's moment needs (ORA-01555 snapshot too old, ORA-08181 invalid SCN): the period stops
// rather than report sales of different moments. None for any other error.
std::optional<QString> MomentLostMessage(const QString& error);

} // namespace nuvexo
