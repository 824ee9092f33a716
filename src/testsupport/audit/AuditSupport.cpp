/*
 * Runs the audit command on in-memory text streams, so a test gets its status, output and errors
 * as values.
 */
#include "testsupport/audit/AuditSupport.h"

#include <QTextStream>

namespace nuvexo::testing {

AuditRun Audit(const QStringList& args, const QString& input, const ConnectionFactory& connect)
{
    AuditRun run;
    // QTextStream needs a pointer to a mutable string, hence the copy.
    QString inText = input;
    QTextStream in(&inText), out(&run.out), err(&run.err);
    run.status = RunAudit(args, in, out, err, connect);
    return run;
}

} // namespace nuvexo::testing
