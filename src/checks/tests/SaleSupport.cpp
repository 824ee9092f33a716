/*
 * Builds a sale in memory and feeds it to the data module's record sets through providers. Column
 * shapes come from the sets' own fields, the chained setters collect rows against those shapes,
 * and Load gives each provider a copy and opens the sets. Rows set after Load do not reach the
 * providers it installed, so the order is setters, Load, then a run.
 */
#include "SaleSupport.h"

#include <gtest/gtest.h>

namespace nuvexo::testing {

namespace {

ResultSet emptyResult(const RecordSet& set)
{
    ResultSet result;
    for (const Field& field : set.Fields())
        result.columns.push_back({field.FieldName(), ColumnType::Untyped, {}});
    return result;
}

// Names match exactly, case included, and a repeated name keeps its last value. An unknown name
// records a test failure, but the rest of the row is still built.
std::vector<DbValue> makeRow(const ResultSet& shape, const Row& values)
{
    std::vector<DbValue> row(shape.columns.size());
    for (const Column& column : values) {
        const QString name = QString::fromLatin1(column.name);
        bool found = false;
        for (std::size_t c = 0; c < shape.columns.size(); ++c) {
            if (shape.columns[c].name == name) {
                row[c] = column.cell.value;
                found = true;
            }
        }
        EXPECT_TRUE(found) << "no field " << column.name;
    }
    return row;
}

} // namespace

// dm is declared before the result sets, so its fields exist when these initialisers read them.
TestSale::TestSale()
    : header_(emptyResult(dm.cdsQXPEDCECF)), receivables_(emptyResult(dm.cdsQXPRESTECF)),
      costRules_(emptyResult(dm.cdsCMV)), items_(emptyResult(dm.cdsQXPEDIECF)),
      basket_(emptyResult(dm.cdsQXPEDIECFCESTA))
{
    // Header and Receivables overwrite rows.back(), so both sets need their one row from the
    // start.
    header_.rows.push_back(makeRow(header_, {}));
    receivables_.rows.push_back(makeRow(receivables_, {{"ID", QStringLiteral("1")}, {"DADOSID", QStringLiteral("1")}}));
}

TestSale& TestSale::Header(const Row& values)
{
    header_.rows.back() = makeRow(header_, values);
    return *this;
}

TestSale& TestSale::Receivables(Cell valor)
{
    receivables_.rows.back() =
        makeRow(receivables_, {{"ID", QStringLiteral("1")}, {"DADOSID", QStringLiteral("1")}, {"VALOR", valor}});
    return *this;
}

TestSale& TestSale::CostRule(const Row& values)
{
    costRules_.rows.push_back(makeRow(costRules_, values));
    return *this;
}

TestSale& TestSale::Item(const Row& values)
{
    items_.rows.push_back(makeRow(items_, values));
    return *this;
}

TestSale& TestSale::Component(const Row& values)
{
    basket_.rows.push_back(makeRow(basket_, values));
    return *this;
}

void TestSale::Load()
{
    dm.cdsQXPEDCECF.SetProvider([rows = header_] { return rows; });
    dm.cdsQXPRESTECF.SetProvider([rows = receivables_] { return rows; });
    dm.cdsCMV.SetProvider([rows = costRules_] { return rows; });
    dm.cdsQXPEDIECF.SetProvider([rows = items_] { return rows; });
    dm.cdsQXPEDIECFCESTA.SetProvider([rows = basket_] { return rows; });
    dm.cdsQXPEDCECF.Open();
    dm.cdsQXPEDIECF.Open();
    dm.cdsQXPEDIECFCESTA.Open();
    // Reads the basket rows, so that set must be open by now. A test that wants another flag sets
    // it after Load.
    dm.SetBasketFlag(!dm.cdsQXPEDIECFCESTA.IsEmpty());
    dm.cdsCMV.Open();
    dm.cdsQXPRESTECF.Open();
}

void TestSale::WalkItems()
{
    dm.cdsQXPEDIECF.First();
    while (!dm.cdsQXPEDIECF.Eof())
        dm.cdsQXPEDIECF.Next();
}

// Messages add to those already in list, so a second call returns the findings of both runs.
QStringList TestSale::Run()
{
    ValidaInconsistencias(dm, list);
    return list.Messages();
}

} // namespace nuvexo::testing
