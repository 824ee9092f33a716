/*
 * Rewrites SQL text call by call: PlainArithmetic finds the next ORA_ call, splitArguments cuts
 * out its arguments, each of those goes through PlainArithmetic again, and replacement builds the
 * plain form from the results. Text between calls is copied as it stands, apart from NVX_DATE_JD.
 * An unclosed call, an unknown function or a failed argument count check ends in an Error.
 */
#include "PlainArithmetic.h"

#include "platform/system/Error.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace nuvexo::bench {

namespace {

// The arguments of the call whose "(" is at open, split at its top-level commas; close gets the
// position of the matching ")". Quoted texts are skipped whole.
QStringList splitArguments(const QString& sql, qsizetype open, qsizetype& close)
{
    QStringList arguments;
    int depth = 0;
    qsizetype start = open + 1;
    for (qsizetype i = open + 1; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'')) {
            // A doubled quote inside a literal reads as two literals side by side, so 'it''s, ok'
            // still hides its comma. A literal that never closes gives -1 and ends in the throw
            // below.
            i = sql.indexOf(QLatin1Char('\''), i + 1);
            if (i < 0)
                break;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            // The test also steps out of one nested level: in (f(a, b), c) the first ) takes depth
            // from 1 to 0, and the second finds 0 and ends the scan.
            if (depth-- == 0) {
                arguments.append(sql.mid(start, i - start));
                close = i;
                return arguments;
            }
        } else if (c == QLatin1Char(',') && depth == 0) {
            arguments.append(sql.mid(start, i - start));
            start = i + 1;
        }
    }
    throw Error(QStringLiteral("An ORA_ call without its closing parenthesis"));
}

QString replacement(const QString& function, const QStringList& args)
{
    const auto need = [&](qsizetype count) {
        if (args.size() != count)
            throw Error(QStringLiteral("ORA_%1 with %2 arguments").arg(function).arg(args.size()));
    };
    static const QHash<QString, QString> operators{
        {QStringLiteral("ADD"), QStringLiteral("+")},
        {QStringLiteral("SUB"), QStringLiteral("-")},
        {QStringLiteral("MUL"), QStringLiteral("*")},
        {QStringLiteral("DIV"), QStringLiteral("/")},
    };
    if (const auto op = operators.constFind(function); op != operators.cend()) {
        need(2);
        // The parentheses keep the grouping of nested calls: ORA_MUL(ORA_ADD(a, b), c) becomes ((a
        // + b) * c). One arg call for all three texts keeps a % marker inside an argument from
        // being substituted.
        return QStringLiteral("(%1 %2 %3)").arg(args[0], *op, args[1]);
    }
    if (function == QLatin1String("SUM")) {
        need(1);
        return QStringLiteral("SUM(%1)").arg(args[0]);
    }
    if (function == QLatin1String("ROUND"))
        return QStringLiteral("ROUND(%1)").arg(args.join(QStringLiteral(", ")));
    if (function == QLatin1String("TO_CHAR")) {
        need(1);
        return QStringLiteral("CAST(%1 AS TEXT)").arg(args[0]);
    }
    if (function == QLatin1String("SINGLE")) {
        need(2);
        return args[1];
    }
    throw Error(QStringLiteral("No plain form for ORA_%1").arg(function));
}

} // namespace

QString PlainArithmetic(const QString& statement)
{
    static const QRegularExpression call(QStringLiteral(R"(\bORA_([A-Z_]+)\s*\()"));
    QString sql = statement;
    sql.replace(QStringLiteral("NVX_DATE_JD("), QStringLiteral("julianday("));
    QString result;
    qsizetype from = 0;
    for (;;) {
        const QRegularExpressionMatch match = call.match(sql, from);
        if (!match.hasMatch())
            return result + sql.mid(from);
        result += sql.mid(from, match.capturedStart() - from);
        qsizetype close = 0;
        // The match ends just past the opening parenthesis, hence the - 1.
        QStringList args = splitArguments(sql, match.capturedEnd() - 1, close);
        for (QString& arg : args)
            arg = PlainArithmetic(arg).trimmed();
        result += replacement(match.captured(1), args);
        from = close + 1;
    }
}

} // namespace nuvexo::bench
