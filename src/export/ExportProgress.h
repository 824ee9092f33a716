#pragma once

#include <QtGlobal>

namespace nuvexo {

// The progress of a long export, counted in rows. The window shows it and keeps itself painted
// meanwhile; the audit command, which has no window, ignores it.
class ExportProgress {
public:
    virtual ~ExportProgress() = default;
    virtual void Start(qint64 total) = 0;
    virtual void Update(qint64 done) = 0;
    virtual void End() = 0;
};

class NoProgress final : public ExportProgress {
public:
    void Start(qint64) override {}
    void Update(qint64) override {}
    void End() override {}
};

} // namespace nuvexo
