#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace nuvexo {

// How a period read its Oracle database: every session at one SCN, or (without the privilege for
// it) each session in a read-only transaction of its own, begun as the session began its part.
struct ReadMoment {
    std::optional<std::uint64_t> scn; // none: per session
};

// The moment of the period audited last on this thread, for the run's outputs as they finish;
// none for a run of one sale or on SQLite, where each session's one read transaction is the rule.
void SetLastReadMoment(const std::optional<ReadMoment>& moment);
std::optional<ReadMoment> LastReadMoment();

// ",\n  \"snapshot\": {\"scn\": 123}" or ",\n  \"snapshot\": \"per_session\"": the JSON document's
// member after its status; empty without a moment.
QString ReadMomentJsonMember();

// The summary's words for it: "SCN 123, o mesmo para todas as sessões" or "por sessão: ...".
QString ReadMomentText(const ReadMoment& moment);

// The line standard error gets when a period falls back to a read per session; empty otherwise.
QString ReadMomentNotice();

} // namespace nuvexo
