// What the nightly audit keeps between nights: where it stands, the last night's result, and what the window offered.
#include "audit/NightlyState.h"

#include "audit/AuditReport.h"
#include "platform/settings/IniFile.h"
#include "platform/system/Error.h"

#include <QStandardPaths>

namespace nuvexo {

namespace {

// The reads and the save below all use this one section and date form; changing either makes
// values already stored read as absent.
const QString kSection = QStringLiteral("Noturna");
const QString kDateForm = QStringLiteral("yyyy-MM-dd");

// A missing key reads as an empty string, which does not parse as a date, so missing, empty and
// malformed values all come back as nothing. SaveNight relies on this when it stores "no last day"
// as an empty string.
std::optional<QDate> dateOf(const IniFile& file, const QString& key)
{
    const QDate date = QDate::fromString(file.ReadString(kSection, key, QString()), kDateForm);
    return date.isValid() ? std::optional(date) : std::nullopt;
}

// Text that is missing or not a number gives 0, since toInt returns 0 when it cannot convert.
int numberOf(const IniFile& file, const QString& key)
{
    return file.ReadString(kSection, key, QString()).toInt();
}

// Callers pass only the keys they own: SaveNight never names Oferecida, and SaveOffered names
// nothing else, so the run and the window each write their own part of the section.
void save(const QString& path, const std::vector<std::pair<QString, QString>>& values)
{
    // Only IniWriteError is turned into an Error with the path and the reason; any other exception
    // passes through unchanged.
    try {
        IniFile(path).WriteStrings(kSection, values);
    } catch (const IniWriteError& error) {
        throw Error(
            QStringLiteral("o estado da auditoria noturna %1 não pôde ser gravado: %2").arg(path, error.Reason()));
    }
}

} // namespace

QString NightlyState::DefaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Nuvexo/Noturna.ini");
}

NightlyState::NightlyState(QString path) : path_(std::move(path)) {}

std::optional<QDate> NightlyState::LastDone() const
{
    return dateOf(IniFile(path_), QStringLiteral("UltimoDia"));
}

std::optional<QDate> NightlyState::Offered() const
{
    return dateOf(IniFile(path_), QStringLiteral("Oferecida"));
}

std::optional<NightlyResult> NightlyState::LastNight() const
{
    const IniFile file(path_);
    const std::optional<QDate> day = dateOf(file, QStringLiteral("Dia"));
    // The day decides whether a night is recorded at all. Without this check an empty file would
    // come back as a night with status 0 and no findings.
    if (!day)
        return std::nullopt;
    NightlyResult night;
    night.day = *day;
    night.status = numberOf(file, QStringLiteral("Status"));
    night.salesWithFindings = numberOf(file, QStringLiteral("VendasComDivergencias"));
    night.storesWithFindings = numberOf(file, QStringLiteral("LojasComDivergencias"));
    night.storesFailed = numberOf(file, QStringLiteral("LojasComFalha"));
    night.report = file.ReadString(kSection, QStringLiteral("Relatorio"), QString());
    night.error = file.ReadString(kSection, QStringLiteral("Erro"), QString());
    return night;
}

// The last day done is given apart from the night's own day, so a night to be tried again can be
// recorded without moving it: a night of 2024-05-05 saved with lastDone 2024-05-04 leaves Dia at
// the 5th and UltimoDia at the 4th.
void NightlyState::SaveNight(const NightlyResult& night, const std::optional<QDate>& lastDone)
{
    save(path_, {{QStringLiteral("UltimoDia"), lastDone ? lastDone->toString(kDateForm) : QString()},
                 {QStringLiteral("Dia"), night.day.toString(kDateForm)},
                 {QStringLiteral("Status"), QString::number(night.status)},
                 {QStringLiteral("VendasComDivergencias"), QString::number(night.salesWithFindings)},
                 {QStringLiteral("LojasComDivergencias"), QString::number(night.storesWithFindings)},
                 {QStringLiteral("LojasComFalha"), QString::number(night.storesFailed)},
                 {QStringLiteral("Relatorio"), night.report},
                 {QStringLiteral("Erro"), night.error}});
}

void NightlyState::SaveOffered(const QDate& day)
{
    save(path_, {{QStringLiteral("Oferecida"), day.toString(kDateForm)}});
}

QString NightlySummary(const NightlyResult& night)
{
    // An error text stands alone: the counts and the status are not looked at.
    if (!night.error.isEmpty())
        return QStringLiteral("a auditoria falhou: ") + night.error;
    QStringList parts;
    // The store count is worded only together with the sales; 12 sales in 3 stores and 2 failed
    // stores give "12 vendas com divergências em 3 lojas; 2 lojas não puderam ser auditadas".
    if (night.salesWithFindings > 0)
        parts << (night.salesWithFindings == 1
                      ? QStringLiteral("1 venda com divergências")
                      : QStringLiteral("%1 vendas com divergências").arg(night.salesWithFindings)) +
                     (night.storesWithFindings == 1 ? QStringLiteral(" em 1 loja")
                                                    : QStringLiteral(" em %1 lojas").arg(night.storesWithFindings));
    if (night.storesFailed > 0)
        parts << (night.storesFailed == 1
                      ? QStringLiteral("1 loja não pôde ser auditada")
                      : QStringLiteral("%1 lojas não puderam ser auditadas").arg(night.storesFailed));
    if (night.status == AuditNoSale)
        parts << QStringLiteral("nenhuma venda em nenhuma loja");
    else if (night.status == AuditCheckFailed)
        parts << QStringLiteral("uma verificação falhou");
    if (parts.isEmpty())
        return QStringLiteral("nenhuma divergência");
    return parts.join(QStringLiteral("; "));
}

// Only the status decides. The counts and the error text are not consulted, so a night recorded
// with either needs a status other than AuditClean to be noticed.
bool NightlyNeedsAttention(const NightlyResult& night)
{
    return night.status != AuditClean;
}

} // namespace nuvexo
