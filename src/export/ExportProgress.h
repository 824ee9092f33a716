#pragma once

#include <QtGlobal>

namespace nuvexo {

// Progress of a long export, in rows: the window shows it and keeps itself painted, the
// headless command ignores it.
class ExportProgress {
public:
    virtual ~ExportProgress() = default;
    virtual void start(qint64 total) = 0;
    virtual void update(qint64 done) = 0;
    virtual void end() = 0;
};

class NoProgress final : public ExportProgress {
public:
    void start(qint64) override {}
    void update(qint64) override {}
    void end() override {}
};

} // namespace nuvexo
