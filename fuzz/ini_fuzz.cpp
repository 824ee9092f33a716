// Settings-file reader and writer: whatever the file holds, a written value reads back as
// the reading rules make of it, and every other key reads as before.
#include "platform/settings/IniFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <cstdlib>

using nuvexo::IniFile;

namespace {

// What reading gives for a value that was written: one line, blanks dropped, one pair of
// matching quotes removed, cut to the maximum length. Blanks are spaces and tabs.
QString expectedRead(QString value)
{
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (!value.isEmpty() && blank(value.front()))
        value.remove(0, 1);
    while (!value.isEmpty() && blank(value.back()))
        value.chop(1);
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return IniFile::CutToLength(value, IniFile::kMaxValueLength);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Input: section \0 key \0 value \0 file content.
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<QByteArray> parts = input.split('\0');
    if (parts.size() < 4)
        return 0;
    const QString section = QString::fromUtf8(parts[0]).trimmed();
    const QString key = QString::fromUtf8(parts[1]).trimmed();
    const QString value = QString::fromUtf8(parts[2]);
    const QByteArray content = input.mid(parts[0].size() + parts[1].size() + parts[2].size() + 3);
    if (section.isEmpty() || key.isEmpty() || section.contains(QLatin1Char(']')) || key.contains(QLatin1Char('=')) ||
        section.contains(QLatin1Char('\n')) || key.contains(QLatin1Char('\n')) || key.contains(QLatin1Char('\r')) ||
        section.contains(QLatin1Char('\r')) || key.startsWith(QLatin1Char(';')) || key.startsWith(QLatin1Char('#')) ||
        key.startsWith(QLatin1Char('[')))
        return 0;

    const QByteArray written = IniFile::WithValue(content, section, key, value);
    const std::optional<QString> readBack = IniFile::FindValue(written, section, key);
    if (!readBack || *readBack != expectedRead(value))
        std::abort();

    // Other keys of other sections keep their values.
    static const QString probes[][2] = {{QStringLiteral("BD"), QStringLiteral("Server")},
                                        {QStringLiteral("Outra"), QStringLiteral("Chave")},
                                        {QStringLiteral("a"), QStringLiteral("b")}};
    for (const auto& probe : probes) {
        if (probe[0].compare(section, Qt::CaseInsensitive) == 0)
            continue;
        if (IniFile::FindValue(content, probe[0], probe[1]) != IniFile::FindValue(written, probe[0], probe[1]))
            std::abort();
    }
    return 0;
}
