#pragma once

#include "audit/AuditRun.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <variant>

namespace nuvexo {

// Audited sales, and the other events of their producer, on their way from a producing thread to
// the report. The producer waits while the channel holds `salesAhead` events, until half of them
// are taken; a waiting report is woken once `salesPerWakeUp` events are there, or at once for an
// event that is not a sale (the producer's last word). Either side is woken only when it waits for
// the other, so that a busy period costs no wake-up per sale.
template <typename Event> class SaleChannel {
public:
    SaleChannel(std::size_t salesAhead, std::size_t salesPerWakeUp)
        : salesAhead_(salesAhead), salesPerWakeUp_(salesPerWakeUp)
    {}

    // False once the report wants nothing more.
    bool Push(Event&& event)
    {
        std::unique_lock lock(mutex_);
        if (!closed_ && events_.size() >= salesAhead_) {
            producerWaits_ = true;
            spaceFree_.wait(lock, [this] { return closed_ || events_.size() < salesAhead_ / 2; });
            producerWaits_ = false;
        }
        if (closed_)
            return false;
        const bool sale = std::holds_alternative<SaleAudit>(event);
        events_.push_back(std::move(event));
        if (consumerWaits_ && (!sale || events_.size() >= salesPerWakeUp_))
            ready_.notify_one();
        return true;
    }

    Event Pop()
    {
        std::unique_lock lock(mutex_);
        if (events_.empty()) {
            consumerWaits_ = true;
            ready_.wait(lock, [this] {
                return events_.size() >= salesPerWakeUp_ ||
                       (!events_.empty() && !std::holds_alternative<SaleAudit>(events_.back()));
            });
            consumerWaits_ = false;
        }
        Event event = std::move(events_.front());
        events_.pop_front();
        // Only once the producer may go on: a signal for every sale taken while it still may not
        // was seen to be lost (the producer left waiting on an empty channel) under the sanitizers.
        if (producerWaits_ && events_.size() < salesAhead_ / 2)
            spaceFree_.notify_all();
        return event;
    }

    // Wakes a waiting producer for good: its next Push returns false.
    void Close()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        spaceFree_.notify_all();
    }

private:
    const std::size_t salesAhead_;
    const std::size_t salesPerWakeUp_;
    std::mutex mutex_;
    std::condition_variable spaceFree_;
    std::condition_variable ready_;
    std::deque<Event> events_;
    bool producerWaits_ = false;
    bool consumerWaits_ = false;
    bool closed_ = false;
};

} // namespace nuvexo
