// The one moment at which every session of an Oracle period reads the database.
#include "audit/PeriodMoment.h"

#include "platform/system/Error.h"
#include "snapshot/PeriodStatements.h"

#include <QRegularExpression>

namespace nuvexo {

namespace {

// The ORA- code a message of the database begins with; 0 for none.
int oracleCode(const QString& message)
{
    static const QRegularExpression code(QStringLiteral("^ORA-(\\d{5})"));
    const QRegularExpressionMatch match = code.match(message);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// What the database says to an account without EXECUTE on DBMS_FLASHBACK (the package is not
// there for it), and to SYS, which may not enter flashback mode.
bool lacksThePrivilege(const QString& message)
{
    switch (oracleCode(message)) {
    case 904:  // invalid identifier
    case 1031: // insufficient privileges
    case 6550: // PLS-00201: identifier must be declared
    case 6576: // not a valid function or procedure name
    case 8185: // SYS cannot enable flashback mode
        return true;
    default:
        return false;
    }
}

std::uint64_t scnOf(const ResultSet& result)
{
    bool ok = false;
    std::uint64_t scn = 0;
    if (!result.rows.empty() && !result.rows.front().empty())
        if (const auto* text = std::get_if<QString>(&result.rows.front().front()))
            scn = text->toULongLong(&ok);
    if (!ok || scn == 0)
        throw Error(QStringLiteral("O banco não informou o seu SCN atual."));
    return scn;
}

void readAt(DbSession& session, std::uint64_t scn)
{
    try {
        session.FetchAll(sql::ReadAtScnStatement(), {{QStringLiteral("SCN"), static_cast<std::int64_t>(scn)}});
    } catch (const Error& error) {
        if (const std::optional<QString> lost = MomentLostMessage(error.message()))
            throw Error(*lost);
        throw;
    }
}

} // namespace

PeriodMoment::PeriodMoment(const std::vector<TdmDados*>& jobs)
{
    SetLastReadMoment(std::nullopt);
    DbSession& first = jobs.front()->dbLogin;
    if (!first.Capabilities().changesWhileRead)
        return;
    ReadMoment moment;
    try {
        moment.scn = scnOf(first.FetchAll(sql::PeriodScnStatement(), {}));
        readAt(first, *moment.scn);
        sessions_.push_back(&first);
    } catch (const Error& error) {
        if (!first.Connected() || !lacksThePrivilege(error.message()))
            throw;
        moment.scn.reset();
    }
    moment_ = moment;
    SetLastReadMoment(moment);
    if (!moment.scn)
        return;
    for (std::size_t job = 1; job < jobs.size(); ++job) {
        readAt(jobs[job]->dbLogin, *moment.scn);
        sessions_.push_back(&jobs[job]->dbLogin);
    }
}

PeriodMoment::~PeriodMoment()
{
    for (DbSession* session : sessions_) {
        if (!session->Connected())
            continue;
        try {
            session->FetchAll(sql::EndReadAtScnStatement(), {});
        } catch (const Error&) {
            // The session ends with the run anyway, and flashback mode with it.
        }
    }
}

void PeriodMoment::Join(DbSession& session) const
{
    if (moment_ && moment_->scn)
        readAt(session, *moment_->scn);
}

std::optional<QString> MomentLostMessage(const QString& error)
{
    const int code = oracleCode(error);
    if (code != 1555 && code != 8181)
        return std::nullopt;
    return QStringLiteral("o período não pôde ser lido como estava no seu início: o banco já não guarda os "
                          "dados desfeitos (undo) daquele momento (%1). Nenhuma venda lida de outro momento foi "
                          "relatada; audite de novo, num período menor ou com mais retenção de undo (UNDO_RETENTION).")
        .arg(error);
}

} // namespace nuvexo
