// Page tabs that tell a screen reader which of them is selected.
#include "app/PageTabsAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTabBar>

#include <map>

namespace nuvexo {

namespace {

// One tab of a tab bar, by its index.
class PageTab final : public QAccessibleInterface {
public:
    PageTab(QTabBar* bar, int index) : bar_(bar), index_(index) {}

    // Turns false once the bar is destroyed, since the QPointer then reads null, or once the bar
    // has too few tabs for this index.
    bool isValid() const override { return bar_ && index_ < bar_->count(); }
    // A tab is no QObject of its own, so Qt can't look its interface up by object; PageTabList
    // registers it under an id instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return parent() ? parent()->window() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bar_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        switch (kind) {
        case QAccessible::Name:
            // Drops the mnemonic marker, so a tab labelled "&Vendas" is read as "Vendas".
            return QString(bar_->tabText(index_)).remove(QLatin1Char('&'));
        case QAccessible::Description:
            return bar_->tabToolTip(index_);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect tab = bar_->tabRect(index_);
        // Screen readers expect screen coordinates, while tabRect is relative to the bar; only the
        // corner needs mapping.
        return QRect(bar_->mapToGlobal(tab.topLeft()), tab.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.selectable = true;
        state.selected = bar_->currentIndex() == index_;
        state.focusable = true;
        // Keyboard focus belongs to the bar as a whole, so it is credited to the current tab
        // alone.
        state.focused = state.selected && bar_->hasFocus();
        state.disabled = !bar_->isTabEnabled(index_);
        state.invisible = !bar_->isVisible();
        state.offscreen = !bar_->isTabVisible(index_);
        return state;
    }

private:
    QPointer<QTabBar> bar_;
    // A position, not a tab's identity: after tabs move or go, this describes whichever tab now
    // stands there.
    int index_;
};

// A tab bar as a list of page tabs.
class PageTabList final : public QAccessibleWidget {
public:
    explicit PageTabList(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList)
    {
        QObject::connect(bar, &QTabBar::currentChanged, bar, [this](int index) {
            // With no current tab the index is -1, child() gives null and nothing is announced.
            if (QAccessibleInterface* tab = child(index)) {
                QAccessibleEvent selected(tab, QAccessible::Selection);
                QAccessible::updateAccessibility(&selected);
            }
        });
    }
    ~PageTabList() override
    {
        // Registered interfaces belong to Qt's accessibility cache, so they are removed by id, not
        // with delete.
        for (const auto& [index, id] : tabs_)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return bar()->count(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= bar()->count())
            return nullptr;
        // One interface per index, made on first request and reused afterwards; indexOfChild
        // compares pointers and relies on this.
        auto found = tabs_.find(index);
        if (found == tabs_.end())
            found = tabs_.emplace(index, QAccessible::registerAccessibleInterface(new PageTab(bar(), index))).first;
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int index = 0; index < childCount(); ++index)
            if (this->child(index) == child)
                return index;
        return -1;
    }

private:
    QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }

    // Tab index to registered id; mutable because the const child() fills it on demand.
    mutable std::map<int, QAccessible::Id> tabs_;
};

QAccessibleInterface* pageTabs(const QString& className, QObject* object)
{
    // Qt asks with the object's class name and then its base classes' names, so classes derived
    // from QTabBar can match too. Null leaves the object to other factories.
    if (className == QLatin1String("QTabBar") && object && object->isWidgetType())
        return new PageTabList(static_cast<QTabBar*>(object));
    return nullptr;
}

} // namespace

void InstallPageTabsAccessible()
{
    static bool installed = false;
    if (!installed)
        QAccessible::installFactory(pageTabs);
    installed = true;
}

} // namespace nuvexo
