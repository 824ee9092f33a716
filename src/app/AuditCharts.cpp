// The Auditoria page's two charts of findings, per day (or week, or month) and per till.
#include "app/AuditCharts.h"

#include "checks/uConsistencias.h"

#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QFontMetricsF>
#include <QLegend>
#include <QLegendMarker>
#include <QStackedBarSeries>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace nuvexo {

namespace {

// Beyond these many bars a bar per day would leave each too narrow to name: weeks, then months.
constexpr qint64 kDaysInDayChart = 31;
constexpr qint64 kDaysInWeekChart = 183;
// The share of a chart's width its bars take, beside the value axis and the margins, until the
// chart is laid out.
constexpr double kBarsShare = 0.8;
// The share of its place a bar fills, so that a month's bars stay wide enough to point at.
constexpr double kBarWidth = 0.8;
// The room the charts' axis keeps either side of each name, and our own margin beside it.
constexpr double kNamePadding = 4 + 1;
// Between a chart's edges and what it draws.
const QMargins kChartMargins(2, 2, 2, 2);
// What a row of legend entries below a chart leaves of its width: the chart's frame and margins.
constexpr double kLegendRowMargin = 40;
// The most gridlines a value axis draws.
constexpr double kMostTicks = 8;

// One category of a chart: its name on the axis, its name in a bar's tooltip, and its counts.
struct Category {
    QString label;
    QString longName;
    const FindingsPerCheck* counts;
};

// A whole step of 1, 2 or 5 times a power of ten that draws at most `most` gridlines above 0 up to top.
double wholeStep(double top, double most)
{
    double power = 1;
    while (true)
        for (const double factor : {1.0, 2.0, 5.0})
            if (top / (factor * power) <= most)
                return factor * power;
            else if (factor == 5.0)
                power *= 10;
}

QString countText(std::size_t count)
{
    return count == 1 ? QStringLiteral("1 divergência") : QStringLiteral("%1 divergências").arg(count);
}

// The chart's series and its parts in words, for a screen reader.
QString seriesSummary(const std::vector<Category>& categories, const QString& categoriesName)
{
    QStringList parts;
    std::size_t all = 0;
    for (const QString& check : CheckNames()) {
        std::size_t total = 0;
        for (const Category& category : categories) {
            const auto found = category.counts->find(check);
            total += found == category.counts->end() ? 0 : found->second;
        }
        if (total > 0)
            parts << check + QStringLiteral(": ") + countText(total);
        all += total;
    }
    parts << QStringLiteral("%1 %2, %3 no total").arg(categories.size()).arg(categoriesName, countText(all));
    return parts.join(QStringLiteral("; ")) + QStringLiteral(".");
}

void showToolTip(QChartView& view, const QString& text)
{
    view.setToolTip(text);
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(QCursor::pos(), text, &view);
}

// Lays a chart out by the room its plot has, so that every text it shows is whole. Its bars are
// named flat where each name fits its bar, upright where only that fits, else every second, third…
// one (the bars' tooltips name every bar still); its value axis draws no more gridlines than their
// labels have height for; its legend lies below where its entries fit side by side, beside it
// where they do not. Lays the chart out again whenever its plot changes size.
class ChartRoom final : public QObject {
public:
    ChartRoom(QChart& chart, QCategoryAxis& names, QValueAxis& values, double tallest, QStringList labels,
              const QFont& font)
        : QObject(&chart), chart_(chart), names_(names), values_(values), tallest_(std::max(tallest, 1.0)),
          labels_(std::move(labels)), metrics_(font)
    {
        for (const QString& label : labels_)
            widest_ = std::max(widest_, metrics_.boundingRect(label).width() + 2);
        tall_ = metrics_.height() + 2;
        // Queued: the chart is laid out anew by what this changes, and not from within its layout.
        QObject::connect(
            &chart_, &QChart::plotAreaChanged, this, [this](const QRectF& plot) { Fit(plot.size(), chart_.size()); },
            Qt::QueuedConnection);
    }

    // A plot of no height is one not laid out yet: the value axis draws its most gridlines.
    void Fit(const QSizeF& plot, const QSizeF& chartSize)
    {
        fitLegend(chartSize);
        fitValues(plot.height());
        fitNames(plot.width());
    }

private:
    void fitNames(double plotWidth)
    {
        const int count = int(labels_.size());
        if (count == 0 || plotWidth <= 0)
            return;
        // The axis gives each name it shows the width of the plot over one more than their number.
        int step = count, angle = 0;
        for (int every = 1; every <= count; ++every) {
            const int shown = (count + every - 1) / every;
            const double room = plotWidth / (shown + 1) - 2 * kNamePadding;
            if (widest_ <= room || tall_ <= room) {
                step = every;
                angle = widest_ <= room ? 0 : -90;
                break;
            }
        }
        if (step == step_ && angle == angle_ && plotWidth == plotWidth_)
            return;
        step_ = step;
        angle_ = angle;
        plotWidth_ = plotWidth;
        // A name wider than its half of the first or last bar's place would reach past the plot,
        // where the axis hides it: those bars go unnamed.
        const double place = plotWidth / count;
        const double half = (angle == 0 ? widest_ : tall_) / 2 + 1;
        const int first = std::max(0, int(std::ceil(half / place - 0.5)));
        const int last = std::min(count - 1, int(std::floor(count - 0.5 - half / place)));
        for (const QString& label : names_.categoriesLabels())
            names_.remove(label);
        names_.setStartValue(-0.5);
        for (int bar = first; bar <= last; bar += step)
            names_.append(labels_[bar], bar);
        names_.setLabelsAngle(angle);
    }

    void fitValues(double plotHeight)
    {
        // The axis gives each label the height of the plot over the number of gridlines.
        const double most =
            plotHeight > 0
                ? std::clamp(std::floor(plotHeight / (metrics_.height() + 2 * kNamePadding)) - 1, 1.0, kMostTicks)
                : kMostTicks;
        const double step = wholeStep(tallest_, most);
        if (step == values_.tickInterval())
            return;
        values_.setRange(0, std::ceil(tallest_ / step) * step);
        values_.setTickInterval(step);
    }

    void fitLegend(const QSizeF& chartSize)
    {
        QLegend& legend = *chart_.legend();
        // An entry's marker, text and margins, a little wider and taller than the toolkit draws them.
        const double entryHeight = metrics_.height() + 12;
        std::vector<double> entries;
        double row = 0;
        for (QLegendMarker* marker : legend.markers()) {
            entries.push_back(metrics_.boundingRect(marker->label()).width() + 40);
            row += entries.back();
        }
        if (row <= chartSize.width() - kLegendRowMargin) {
            if (!legend.isAttachedToChart()) {
                legend.attachToChart();
                chart_.setMargins(kChartMargins);
            }
            legend.setAlignment(Qt::AlignBottom);
            return;
        }
        // Beside the chart, below its title, in as many columns as its height asks: the toolkit
        // stacks a legend of its own beside a chart in one column and drops what does not fit.
        const double top = metrics_.height() + 8;
        const double height = std::max(entryHeight, chartSize.height() - top - kChartMargins.bottom());
        const std::size_t perColumn = std::max<std::size_t>(1, std::size_t(height / entryHeight));
        double width = 0;
        for (std::size_t first = 0; first < entries.size(); first += perColumn)
            width += *std::max_element(entries.begin() + long(first),
                                       entries.begin() + long(std::min(entries.size(), first + perColumn)));
        const QRectF place(chartSize.width() - kChartMargins.right() - width, top, width, height);
        if (legend.isAttachedToChart())
            legend.detachFromChart();
        if (legend.alignment() != Qt::AlignRight)
            legend.setAlignment(Qt::AlignRight);
        if (legend.geometry() != place) {
            legend.setGeometry(place);
            chart_.setMargins(kChartMargins + QMargins(0, 0, int(std::ceil(width)), 0));
        }
    }

    QChart& chart_;
    QCategoryAxis& names_;
    QValueAxis& values_;
    const double tallest_;
    const QStringList labels_;
    const QFontMetricsF metrics_;
    double widest_ = 0;
    double tall_ = 0;
    int step_ = 0;
    int angle_ = 0;
    double plotWidth_ = 0;
};

void draw(QChartView& view, const QString& title, const std::vector<Category>& categories,
          const QString& categoriesName)
{
    auto* chart = new QChart;
    const QFont font = view.font();
    chart->setTitle(title);
    chart->setTitleFont(font);
    chart->setMargins(kChartMargins);
    chart->legend()->setFont(font);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setVisible(true);

    auto* series = new QStackedBarSeries;
    std::vector<std::size_t> heights(categories.size());
    for (const QString& name : CheckNames()) {
        std::size_t total = 0;
        auto* set = new QBarSet(name);
        for (std::size_t i = 0; i < categories.size(); ++i) {
            const auto found = categories[i].counts->find(name);
            const std::size_t count = found == categories[i].counts->end() ? 0 : found->second;
            total += count;
            heights[i] += count;
            *set << static_cast<qreal>(count);
        }
        if (total > 0)
            series->append(set);
        else
            delete set;
    }
    chart->addSeries(series);
    // The counts belong to the caller; the tooltips keep only the names.
    QStringList longNames;
    for (const Category& category : categories)
        longNames << category.longName;
    QObject::connect(
        series, &QStackedBarSeries::hovered, &view, [&view, longNames](bool status, int index, QBarSet* set) {
            if (!status || index < 0 || index >= longNames.size())
                return showToolTip(view, {});
            showToolTip(view,
                        QStringLiteral("%1 — %2: %3").arg(longNames[index], set->label()).arg(qint64(set->at(index))));
        });

    QStringList labels;
    for (const Category& category : categories)
        labels << category.label;
    // The bars stand at 0, 1, 2…; the axis names those ChartRoom chooses, each under its bar.
    auto* axisX = new QCategoryAxis;
    axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axisX->setRange(-0.5, double(categories.size()) - 0.5);
    axisX->setGridLineVisible(false);
    axisX->setLabelsFont(font);
    chart->addAxis(axisX, Qt::AlignBottom);
    series->attachAxis(axisX);
    series->setBarWidth(kBarWidth);

    // Gridlines on whole numbers only, each labelled with its own value.
    auto* axisY = new QValueAxis;
    axisY->setTickType(QValueAxis::TicksDynamic);
    axisY->setTickAnchor(0);
    axisY->setMinorTickCount(0);
    axisY->setLabelFormat(QStringLiteral("%d"));
    axisY->setLabelsFont(font);
    chart->addAxis(axisY, Qt::AlignLeft);
    series->attachAxis(axisY);

    const double tallest = double(heights.empty() ? 0 : *std::max_element(heights.begin(), heights.end()));
    auto* room = new ChartRoom(*chart, *axisX, *axisY, tallest, labels, font);
    room->Fit(QSizeF(view.width() * kBarsShare, 0), view.size());

    for (QLegendMarker* marker : chart->legend()->markers(series))
        QObject::connect(marker, &QLegendMarker::hovered, &view, [&view, label = marker->label()](bool status) {
            const CheckEntry* check = CheckNamed(label);
            showToolTip(view, status && check ? QString::fromUtf8(check->description) : QString());
        });

    view.setAccessibleName(title);
    view.setAccessibleDescription(seriesSummary(categories, categoriesName));
    QChart* previous = view.chart();
    view.setChart(chart);
    delete previous;
}

QDate mondayOf(const QDate& day)
{
    return day.addDays(1 - day.dayOfWeek());
}

} // namespace

DayGrouping DayGroupingFor(const std::map<QDate, FindingsPerCheck>& perDay)
{
    QDate first, last;
    for (const auto& [day, counts] : perDay)
        if (day.isValid()) {
            if (!first.isValid())
                first = day;
            last = day;
        }
    const qint64 days = first.isValid() ? first.daysTo(last) + 1 : 0;
    return days <= kDaysInDayChart    ? DayGrouping::Day
           : days <= kDaysInWeekChart ? DayGrouping::Week
                                      : DayGrouping::Month;
}

std::map<QDate, FindingsPerCheck> GroupedByPeriod(const std::map<QDate, FindingsPerCheck>& perDay, DayGrouping grouping)
{
    if (grouping == DayGrouping::Day)
        return perDay;
    std::map<QDate, FindingsPerCheck> grouped;
    for (const auto& [day, counts] : perDay) {
        const QDate group = !day.isValid()                  ? day
                            : grouping == DayGrouping::Week ? mondayOf(day)
                                                            : QDate(day.year(), day.month(), 1);
        FindingsPerCheck& sum = grouped[group];
        for (const auto& [check, count] : counts)
            sum[check] += count;
    }
    return grouped;
}

void DrawFindingsPerDay(QChartView& view, const std::map<QDate, FindingsPerCheck>& perDay)
{
    const DayGrouping grouping = DayGroupingFor(perDay);
    const std::map<QDate, FindingsPerCheck> grouped = GroupedByPeriod(perDay, grouping);
    QDate first, last;
    for (const auto& [day, counts] : grouped)
        if (day.isValid()) {
            first = first.isValid() ? first : day;
            last = day;
        }
    const bool oneMonth = first.isValid() && first.year() == last.year() && first.month() == last.month();
    QString title, categoriesName, label;
    std::function<QString(const QDate&)> longName;
    switch (grouping) {
    case DayGrouping::Day:
        // Days of one month are named by their number alone, so that a week's labels fit their bars.
        title = oneMonth ? QStringLiteral("Divergências por dia de %1").arg(last.toString(QStringLiteral("MM/yyyy")))
                         : QStringLiteral("Divergências por dia");
        categoriesName = QStringLiteral("dias");
        label = oneMonth ? QStringLiteral("dd") : QStringLiteral("dd/MM");
        longName = [](const QDate& day) { return day.toString(QStringLiteral("dd/MM/yyyy")); };
        break;
    case DayGrouping::Week:
        title = QStringLiteral("Divergências por semana (de segunda a domingo)");
        categoriesName = QStringLiteral("semanas");
        label = QStringLiteral("dd/MM");
        longName = [](const QDate& monday) {
            return QStringLiteral("Semana de %1 a %2")
                .arg(monday.toString(QStringLiteral("dd/MM/yyyy")),
                     monday.addDays(6).toString(QStringLiteral("dd/MM/yyyy")));
        };
        break;
    case DayGrouping::Month:
        title = QStringLiteral("Divergências por mês");
        categoriesName = QStringLiteral("meses");
        label = QStringLiteral("MM/yyyy");
        longName = [](const QDate& month) { return month.toString(QStringLiteral("MM/yyyy")); };
        break;
    }
    std::vector<Category> categories;
    for (const auto& [day, counts] : grouped)
        categories.push_back(day.isValid() ? Category{day.toString(label), longName(day), &counts}
                                           : Category{QStringLiteral("-"), QStringLiteral("Sem data"), &counts});
    draw(view, title, categories, categoriesName);
}

void DrawFindingsPerTill(QChartView& view, const std::map<qint64, FindingsPerCheck>& perTill)
{
    std::vector<Category> categories;
    for (const auto& [till, counts] : perTill)
        categories.push_back(till >= 0 ? Category{QString::number(till), QStringLiteral("Caixa %1").arg(till), &counts}
                                       : Category{QStringLiteral("-"), QStringLiteral("Sem caixa"), &counts});
    draw(view, QStringLiteral("Divergências por caixa"), categories, QStringLiteral("caixas"));
}

} // namespace nuvexo
