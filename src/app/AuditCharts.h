#pragma once

#include <QDate>
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <map>

class QChartView;

namespace nuvexo {

// A count of findings per check, by the check's name.
using FindingsPerCheck = std::map<QString, std::size_t>;

// How the day chart groups its bars: a bar per day for up to a month, per week (from Monday) for
// up to half a year, per month beyond.
enum class DayGrouping { Day, Week, Month };
DayGrouping DayGroupingFor(const std::map<QDate, FindingsPerCheck>& perDay);

// The findings per day (an invalid date for the sales without one) grouped as DayGroupingFor says,
// each group under its first day.
std::map<QDate, FindingsPerCheck> GroupedByPeriod(const std::map<QDate, FindingsPerCheck>& perDay,
                                                  DayGrouping grouping);

// The two charts of the Auditoria page, drawn anew into their view (its previous chart released):
// one stacked bar per category, a part per check that found something, in the checks' run order,
// in the view's font. Both have the legend (each check's description as its marker's tooltip),
// whole-number ticks whose labels are their values, a tooltip on each bar naming its category,
// check and count, and the view's accessible name and description say the chart's title and its
// series. The bars' names, and where the legend lies, follow the room the view gives the chart as
// it is resized, so that every name shown is whole.
void DrawFindingsPerDay(QChartView& view, const std::map<QDate, FindingsPerCheck>& perDay);
void DrawFindingsPerTill(QChartView& view, const std::map<qint64, FindingsPerCheck>& perTill);

} // namespace nuvexo
