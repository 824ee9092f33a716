#pragma once

#include <QString>
#include <cstdint>
#include <variant>
#include <vector>

namespace nuvexo {

// One value as a database driver delivers it. A null is std::monostate.
using DbValue = std::variant<std::monostate, std::int64_t, double, QString>;

// What a driver knows of a column's type. SQLite types each value, not the column: its
// columns are Untyped and the binding looks at the values instead.
enum class ColumnType { Untyped, Number, Text, Other };

struct ResultColumn {
    QString name;
    ColumnType type = ColumnType::Untyped;
    QString typeName; // the database's own name of the type, for messages ("DATE")
};

// Every row of one executed statement, in the order the database delivered them.
struct ResultSet {
    std::vector<ResultColumn> columns;
    std::vector<std::vector<DbValue>> rows;
};

} // namespace nuvexo
