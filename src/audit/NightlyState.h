#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace nuvexo {

// How one night's audit of the chain ended, as the nightly run leaves it for the window.
struct NightlyResult {
    QDate day;                  // the sales' day
    int status = 0;             // the run's exit status for that day
    int salesWithFindings = 0;  // sales with divergences
    int storesWithFindings = 0; // stores with at least one
    int storesFailed = 0;       // stores that could not be audited
    QString report;             // the workbook
    QString error;              // why the night failed, when it did before auditing
};

// The nightly run's state, one small file per user, <data folder>/Nuvexo/Noturna.ini (Qt's data
// location, so XDG_DATA_HOME moves it): the last day audited with every earlier one since the run
// began, the last night's result, and the last night the window offered. Saved whole through the
// settings' writer, so that the nightly run and the window never mix their saves.
class NightlyState {
public:
    static QString DefaultPath();
    explicit NightlyState(QString path = DefaultPath());

    const QString& Path() const { return path_; }

    // Read from the file; nothing for a missing, damaged or unreadable one.
    std::optional<QDate> LastDone() const;
    std::optional<NightlyResult> LastNight() const;
    std::optional<QDate> Offered() const;

    // Each saves at once; throws Error naming the file and the reason.
    void SaveNight(const NightlyResult& night, const std::optional<QDate>& lastDone);
    void SaveOffered(const QDate& day);

private:
    QString path_;
};

// "12 vendas com divergências em 3 lojas", "nenhuma divergência", "2 lojas não puderam ser
// auditadas; ...": what the night found, in a sentence part.
QString NightlySummary(const NightlyResult& night);

// Whether the night needs someone's eyes: divergences, a failure, no sale anywhere.
bool NightlyNeedsAttention(const NightlyResult& night);

} // namespace nuvexo
