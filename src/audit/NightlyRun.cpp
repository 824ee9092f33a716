// The nightly audit: every night not yet audited, in order, each into its own report.
#include "audit/NightlyRun.h"

#include "audit/AuditCommand.h"
#include "audit/DesktopNotification.h"
#include "audit/NightlyState.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/PrivateFiles.h"
#include "platform/system/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cerrno>

namespace nuvexo {

namespace {

QString shownDate(const QDate& day)
{
    return day.toString(QStringLiteral("dd/MM/yyyy"));
}

// A night whose audit ran to its end and wrote its files: trying it again would find the same.
bool ranToItsEnd(int status)
{
    return status == AuditClean || status == AuditInconsistencies || status == AuditNoSale ||
           status == AuditCheckFailed;
}

// The counts of the night from its JSON lines: a sale's line names its store and status, a store's
// closing line has its count of sales.
void countFindings(const QString& path, NightlyResult& night)
{
    // A file that cannot be opened leaves the counts as they were.
    QFile lines(path);
    if (!lines.open(QIODevice::ReadOnly))
        return;
    QSet<QString> stores;
    while (!lines.atEnd()) {
        const QJsonObject line = QJsonDocument::fromJson(lines.readLine()).object();
        const QString status = line.value(QStringLiteral("status")).toString();
        // Only a store's closing line has the key "sales", so it is tested before the status. A
        // line for a whole failed chain has neither "sales" nor the status "inconsistent" and
        // counts for nothing.
        if (line.contains(QStringLiteral("sales"))) {
            if (status == QLatin1String("load_failed"))
                ++night.storesFailed;
        } else if (status == QLatin1String("inconsistent")) {
            ++night.salesWithFindings;
            stores.insert(line.value(QStringLiteral("store")).toString());
        }
    }
    // A set, so a store with three inconsistent sales adds 3 to the sales but 1 to the stores.
    night.storesWithFindings = int(stores.size());
}

// The last line the run said, without the program's name: why it failed.
QString lastReason(const QString& said)
{
    // Trimmed first, since a closing line break would otherwise make the last section empty.
    QString line = said.trimmed().section(u'\n', -1);
    const QString prefix = kAuditProgram + QStringLiteral(": ");
    return line.startsWith(prefix) ? line.mid(prefix.size()) : line;
}

// Audits one day by building the arguments of an ordinary run over all stores and calling RunAudit
// in this process. The JSON lines go to a file beside the .xlsx report and are read back for the
// counts. Failures of the folder or the files come back in the result's status and error, so that
// the caller can go on to the next night.
NightlyResult auditNight(const AuditOptions& options, const QDate& day, QTextStream& err,
                         const ConnectionFactory& connect)
{
    const QString folder = *options.nightlyFolder;
    const QString base = folder + QStringLiteral("/auditoria-") + day.toString(QStringLiteral("yyyy-MM-dd"));
    NightlyResult night;
    night.day = day;
    night.report = base + QStringLiteral(".xlsx");
    if (!MakePrivateFolder(folder)) {
        night.status = AuditExportFailed;
        // errno is read right after the failed call, before another call can change it.
        night.error =
            QStringLiteral("a pasta dos relatórios %1 não pôde ser criada: %2").arg(folder, FileErrorReason(errno));
        return night;
    }
    const QString jsonl = base + QStringLiteral(".jsonl");
    QStringList args{QStringLiteral("--stores"),  QStringLiteral("--all"),
                     QStringLiteral("--date"),    day.toString(QStringLiteral("yyyy-MM-dd")),
                     QStringLiteral("--format"),  QStringLiteral("jsonl"),
                     QStringLiteral("--report"),  night.report,
                     QStringLiteral("--timeout"), QString::number(options.timeoutSeconds)};
    if (options.storesFile)
        args << QStringLiteral("--stores-file") << *options.storesFile;
    if (options.storeJobs)
        args << QStringLiteral("--store-jobs") << QString::number(*options.storeJobs);
    if (options.jobs)
        args << QStringLiteral("--jobs") << QString::number(*options.jobs);

    QString said;
    try {
        // The lines replace an older night's file only whole.
        AtomicFile lines(jsonl, UsualFileMode());
        lines.Open();
        QFile file(lines.TemporaryPath());
        if (!file.open(QIODevice::WriteOnly))
            throw FileError(EIO, file.errorString());
        QTextStream out(&file);
        QString none;
        // An empty input, so the run never waits on the standard input of the nightly job.
        QTextStream in(&none);
        QTextStream sayings(&said);
        night.status = RunAudit(args, in, out, sayings, connect);
        sayings.flush();
        // The stream buffers its text, so it is flushed and the file closed before Commit puts the
        // lines in place.
        out.flush();
        file.close();
        // An output failure leaves the lines uncommitted; with any other status, even a failed
        // report, they are kept.
        if (night.status != AuditOutputFailed)
            lines.Commit();
    } catch (const FileError& error) {
        night.status = AuditOutputFailed;
        night.error = QStringLiteral("as linhas JSON %1 não puderam ser gravadas: %2").arg(jsonl, error.message());
    }
    // What the run said is held back until here so that its last line can also serve as the
    // night's error.
    err << said;
    if (night.error.isEmpty() && night.status >= AuditExportFailed)
        night.error = lastReason(said);
    // After an output failure the file under this name may be an older run's, whose counts would
    // be wrong for this one.
    if (night.status != AuditOutputFailed)
        countFindings(jsonl, night);
    return night;
}

} // namespace

// Audits up to the day before today, starting after the last night recorded as done. Each night is
// saved before the next one starts, and one notification at the end covers them all.
int RunNightly(const AuditOptions& options, QTextStream& err, const ConnectionFactory& connect, const QDate& today)
{
    NightlyState state;
    const QDate yesterday = today.addDays(-1);
    std::optional<QDate> lastDone = state.LastDone();
    if (lastDone && *lastDone >= yesterday) {
        err << ErrorLines(kAuditProgram,
                          QStringLiteral("auditoria noturna: a noite de %1 já foi auditada").arg(shownDate(yesterday)));
        err.flush();
        return AuditClean;
    }
    // Without a recorded night only yesterday is audited, not the days before it.
    QDate first = lastDone ? lastDone->addDays(1) : yesterday;
    // The 1 makes the limit count yesterday itself: with a limit of 7 and yesterday the 19th, the
    // earliest is the 13th, and the 13th to the 19th are 7 nights.
    const QDate earliest = yesterday.addDays(1 - kMaxNightsCaughtUp);
    if (first < earliest) {
        err << ErrorLines(kAuditProgram,
                          QStringLiteral("auditoria noturna: as noites de %1 a %2 ficam sem auditoria; são "
                                         "recuperadas no máximo as %3 últimas")
                              .arg(shownDate(first), shownDate(earliest.addDays(-1)))
                              .arg(kMaxNightsCaughtUp));
        first = earliest;
    }

    int worst = AuditClean;
    bool allDone = true; // every night since lastDone ran to its end
    QStringList needingEyes;
    for (QDate day = first; day <= yesterday; day = day.addDays(1)) {
        const NightlyResult night = auditNight(options, day, err, connect);
        // Once a night fails, lastDone stays put even if later nights succeed. If the 3rd is done,
        // the 4th fails and the 5th runs, lastDone remains the 3rd, and the next run takes up the
        // 4th and the 5th again.
        allDone = allDone && ranToItsEnd(night.status);
        if (allDone)
            lastDone = day;
        const QString summary = NightlySummary(night);
        err << ErrorLines(
            kAuditProgram,
            QStringLiteral("auditoria noturna de %1: %2").arg(shownDate(day), summary) +
                (QFileInfo::exists(night.report) ? QStringLiteral("; relatório em ") + night.report : QString()));
        err.flush();
        int status = night.status;
        try {
            state.SaveNight(night, lastDone);
        } catch (const Error& error) {
            err << ErrorLines(kAuditProgram, error.message());
            // A night that could not be recorded raises the exit status to at least
            // AuditOutputFailed, but the loop goes on with the next night.
            status = std::max(status, int(AuditOutputFailed));
        }
        // Inconsistencies are a result of the audit, not a failure of the job, so they leave the
        // exit status alone. A night without sales does count here, although ranToItsEnd takes it
        // as done.
        if (status != AuditClean && status != AuditInconsistencies)
            worst = std::max(worst, status);
        if (NightlyNeedsAttention(night))
            needingEyes << shownDate(day) + QStringLiteral(": ") + summary;
    }
    // The result is ignored: the same summaries are already in err, and a missing desktop must not
    // change the exit status.
    if (!needingEyes.isEmpty())
        NotifyDesktop(QStringLiteral("Nuvexo: auditoria noturna de %1").arg(shownDate(yesterday)),
                      needingEyes.join(u'\n'));
    err.flush();
    return worst;
}

} // namespace nuvexo
