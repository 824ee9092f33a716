// The connection seam both drivers implement: statements with bound values, cursors and whole results.
#include "platform/database/Database.h"

#include "platform/database/ColumnRows.h"

namespace nuvexo {

QString PrepareStatementText(const QString& sql)
{
    // "SELECT 1; " with its trailing blank becomes "SELECT 1 ". Only one semicolon is replaced, so
    // of ";;" the first remains.
    qsizetype end = sql.size();
    while (end > 0 && sql.at(end - 1).isSpace())
        --end;
    QString text = sql.left(end);
    if (text.endsWith(QLatin1Char(';')))
        text[text.size() - 1] = QLatin1Char(' ');
    return text;
}

bool RowCursor::FetchInto(ColumnRows& rows)
{
    // The row is appended only after Fetch has succeeded, so the end of the rows or an error
    // leaves rows untouched.
    if (!Fetch(fetched_))
        return false;
    rows.AppendRow(std::move(fetched_));
    return true;
}

DbCapabilities DbConnection::Capabilities() const
{
    // The capabilities not named here keep their default, false.
    const bool server = ServerCalls().has_value();
    return {.serverStatistics = server, .changesWhileRead = server};
}

ResultSet DbConnection::FetchAll(const QString& sql, const BindVariables& binds)
{
    const std::unique_ptr<RowCursor> cursor = OpenCursor(sql, binds);
    ResultSet result;
    result.columns = cursor->Columns();
    // Each row is moved into the result, so Fetch starts the next one from a moved-from vector.
    std::vector<DbValue> row;
    while (cursor->Fetch(row))
        result.rows.push_back(std::move(row));
    return result;
}

} // namespace nuvexo
