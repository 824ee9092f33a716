#pragma once

#include "audit/AuditOptions.h"
#include "platform/database/Database.h"

#include <QDate>
#include <QTextStream>

namespace nuvexo {

// The most nights one run catches up: a machine off for longer has its older nights left out,
// and the journal says which.
inline constexpr int kMaxNightsCaughtUp = 31;

// --nightly FOLDER: audits every store of the stores file for each night since the last one audited
// (yesterday alone the first time), in order, each night into FOLDER/auditoria-YYYY-MM-DD.xlsx and
// the JSON lines beside it (.jsonl). A night counts as audited when its run ended, its files
// written, with or without divergences, without sales or with a failed check; one that could not
// run, could not write its files or could not audit a store is tried again the next time. Each
// night leaves one line on err (the journal, under systemd) and its result in the NightlyState
// for the window; a night that needs someone's eyes also leaves a desktop notification. Returns 0
// when every night ended clean or with divergences, else the worst night's exit status.
int RunNightly(const AuditOptions& options, QTextStream& err, const ConnectionFactory& connect,
               const QDate& today = QDate::currentDate());

} // namespace nuvexo
