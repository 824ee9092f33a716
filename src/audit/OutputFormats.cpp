/*
 * Keeps the table of output formats, from which both the lookup by exact, case-sensitive name and
 * the joined list of names are drawn, so that a new row reaches both.
 */
#include "audit/OutputFormats.h"

#include "audit/JsonLinesOutput.h"
#include "audit/JsonOutput.h"
#include "audit/TextOutput.h"

#include <QStringList>

namespace nuvexo {

const std::array<OutputFormat, 3> kOutputFormats{{
    {"text", "texto", true, MakeTextOutput},
    {"json", "um documento JSON", false, MakeJsonOutput},
    {"jsonl", "um objeto JSON por venda e por linha", false, MakeJsonLinesOutput},
}};

const OutputFormat* OutputFormatNamed(const QString& name)
{
    for (const OutputFormat& format : kOutputFormats)
        if (name == QLatin1String(format.name))
            return &format;
    return nullptr;
}

QString OutputFormatNames(const QString& separator, const QString& lastSeparator)
{
    QString names;
    for (std::size_t i = 0; i < kOutputFormats.size(); ++i) {
        // With ", " and " ou ", the second name gets ", " before it and the third " ou ": "text,
        // json ou jsonl".
        if (i > 0)
            names += i + 1 == kOutputFormats.size() ? lastSeparator : separator;
        names += QLatin1String(kOutputFormats[i].name);
    }
    return names;
}

} // namespace nuvexo
