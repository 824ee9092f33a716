#pragma once

#include <QtGlobal>

namespace nuvexo {

// Progress of a long export, in rows: the window shows it and keeps itself painted, the
// headless command ignores it.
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
