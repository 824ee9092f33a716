// How an Oracle period read its database, as its outputs name it.
#include "platform/oracle/ReadMoment.h"

namespace nuvexo {

namespace {
// Holds one moment per thread, so ReadMomentJsonMember and ReadMomentNotice answer for the thread
// that calls them and find nothing that another thread set. ReadMomentText works from the moment
// it is given and leaves this one alone.
thread_local std::optional<ReadMoment> lastMoment;
} // namespace

void SetLastReadMoment(const std::optional<ReadMoment>& moment)
{
    lastMoment = moment;
}

std::optional<ReadMoment> LastReadMoment()
{
    return lastMoment;
}

QString ReadMomentJsonMember()
{
    // Two optionals are tested in turn: no moment gives no member, a moment without an SCN gives
    // "per_session".
    if (!lastMoment)
        return {};
    if (lastMoment->scn)
        return QStringLiteral(",\n  \"snapshot\": {\"scn\": %1}").arg(*lastMoment->scn);
    return QStringLiteral(",\n  \"snapshot\": \"per_session\"");
}

QString ReadMomentText(const ReadMoment& moment)
{
    if (moment.scn)
        return QStringLiteral("SCN %1, o mesmo para todas as sessões").arg(*moment.scn);
    return QStringLiteral("por sessão: cada sessão leu o banco como estava ao começar (sem acesso a DBMS_FLASHBACK)");
}

QString ReadMomentNotice()
{
    // A moment with an SCN needs no notice either.
    if (!lastMoment || lastMoment->scn)
        return {};
    return QStringLiteral("a conta não pode ler o banco num só momento (falta EXECUTE em DBMS_FLASHBACK): cada "
                          "sessão do período leu o banco como estava ao começar, e uma venda gravada entre os "
                          "começos pode faltar ou sobrar");
}

} // namespace nuvexo
