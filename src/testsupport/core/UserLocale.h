#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace nuvexo::testing {

class StoreFixture;

// Builds pt_BR.UTF-8 from the locale sources into a folder of its own, so that no installed
// locale is needed; the folder is LOCPATH for the runs.
class BuiltLocale {
public:
    BuiltLocale();
    bool Built() const { return built_; }
    QString Error() const { return QString::fromLocal8Bit(error_); }
    QString Path() const { return folder_.path(); }

    static inline const QString kName = QStringLiteral("pt_BR.UTF-8");

private:
    QTemporaryDir folder_;
    bool built_ = false;
    QByteArray error_;
};

// Makes a built locale the C library's locale of this process (every category, as a program
// started under it gets), then puts C back. Active() says whether the C library took it.
class CLibraryLocale {
public:
    explicit CLibraryLocale(const BuiltLocale& locale);
    ~CLibraryLocale();
    CLibraryLocale(const CLibraryLocale&) = delete;
    CLibraryLocale& operator=(const CLibraryLocale&) = delete;
    bool Active() const { return active_; }

private:
    bool active_ = false;
};

// Two sales of today for the files written in both locales: sale 1 of whole numbers, whose exported
// texts read alike in both; sale 2, the latest, whose total is 0.37 off its item, so that the audit
// workbook holds figures with decimals.
void AddSalesWithAndWithoutDecimals(StoreFixture& store);

// The parts of the second .xlsx archive that differ from the first's, and those only one holds;
// the dates of the document properties (the time of writing) are left out.
QStringList DifferingParts(const QString& first, const QString& second);

} // namespace nuvexo::testing
