/*
 * Helpers that connect a data module to a test store and flatten record sets into plain lists that
 * a test can compare whole. Reading a list moves the set's cursor and leaves it at the end.
 */
#include "SnapshotTestSupport.h"

namespace nuvexo::testing {

void ConnectTo(TdmDados& dados, const StoreFixture& store)
{
    dados.dbLogin.Server = store.ConnectId();
    dados.dbLogin.SetConnected(true);
}

std::vector<std::optional<double>> NumbersOf(RecordSet& set, const QString& field)
{
    std::vector<std::optional<double>> values;
    // Looked up once; the same field gives the value of whichever row the cursor is on.
    const Field& f = set.FieldByName(field);
    for (set.First(); !set.Eof(); set.Next())
        values.push_back(f.IsNull() ? std::nullopt : std::optional<double>(f.AsFloat()));
    return values;
}

QStringList TextsOf(RecordSet& set, const QString& field)
{
    QStringList values;
    const Field& f = set.FieldByName(field);
    for (set.First(); !set.Eof(); set.Next())
        values.append(f.AsString());
    return values;
}

ResultSet RowsOf(const ColumnRows& rows)
{
    ResultSet result = rows.ToResultSet();
    // Column and values go together, so the remaining ones stay aligned.
    if (!result.columns.empty() && result.columns.front().name == QLatin1String("NUMPEDECF")) {
        result.columns.erase(result.columns.begin());
        for (std::vector<DbValue>& row : result.rows)
            row.erase(row.begin());
    }
    return result;
}

} // namespace nuvexo::testing
