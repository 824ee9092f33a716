#pragma once

#include "audit/AuditCommand.h"

#include <QString>
#include <QStringList>

namespace nuvexo::testing {

// What one run of the audit command returned and printed.
struct AuditRun {
    int status = -1;
    QString out;
    QString err;
    QStringList OutLines() const { return out.split(u'\n', Qt::SkipEmptyParts); }
};

// Runs the audit command in process with the arguments, the standard input text and the connection factory.
AuditRun Audit(const QStringList& args, const QString& input = {}, const ConnectionFactory& connect = {});

} // namespace nuvexo::testing
