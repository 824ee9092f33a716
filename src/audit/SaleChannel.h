#pragma once

#include "audit/AuditRun.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <variant>
#include <vector>

namespace nuvexo {

// Audited sales, and the other events of their producer, on their way from a producing thread to
// the report, which takes every event waiting at once. The producer waits while the channel holds
// `salesAhead` events, until the report takes them; a waiting report is woken once
// `salesPerWakeUp` events are there, or at once for an event that is not a sale (the producer's
// last word). Either side is woken only when it waits for the other, so that a busy period costs
// no wake-up per sale.
//
// The events the report has taken come back with its next take and are destroyed by the producer
// on its own thread: memory freed on another thread than the one that allocated it takes the lock
// of the allocating thread's heap, which the producer, allocating as it audits, would wait on.
template <typename Event> class SaleChannel {
public:
    SaleChannel(std::size_t salesAhead, std::size_t salesPerWakeUp)
        : salesAhead_(std::max<std::size_t>(1, salesAhead)),
          salesPerWakeUp_(std::clamp<std::size_t>(salesPerWakeUp, 1, salesAhead_)) // a full channel wakes it
    {}

    // False once the report wants nothing more. Only one thread pushes; once its last Push has
    // returned, the channel is no longer touched by it.
    bool Push(Event&& event)
    {
        std::vector<Event> spent; // destroyed on this thread, once the lock is released
        std::unique_lock lock(mutex_);
        if (!closed_ && events_.size() >= salesAhead_) {
            producerWaits_ = true;
            spaceFree_.wait(lock, [this] { return closed_ || events_.size() < salesAhead_; });
            producerWaits_ = false;
        }
        spent.swap(spent_);
        if (closed_)
            return false;
        const bool sale = std::holds_alternative<SaleAudit>(event);
        events_.push_back(std::move(event));
        if (consumerWaits_ && (!sale || events_.size() >= salesPerWakeUp_))
            ready_.notify_one();
        return true;
    }

    // Replaces batch, whose events the report is done with, by every event waiting, in the order
    // they were pushed; waits for some when there are none. Only one thread takes.
    void Take(std::vector<Event>& batch)
    {
        std::unique_lock lock(mutex_);
        if (spent_.empty()) {
            spent_.swap(batch);
        } else { // the producer has not pushed since the last take
            spent_.insert(spent_.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
            batch.clear();
        }
        if (events_.empty()) {
            consumerWaits_ = true;
            ready_.wait(lock, [this] {
                return events_.size() >= salesPerWakeUp_ ||
                       (!events_.empty() && !std::holds_alternative<SaleAudit>(events_.back()));
            });
            consumerWaits_ = false;
        }
        batch.swap(events_);
        if (producerWaits_)
            spaceFree_.notify_one();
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
    std::vector<Event> events_;
    std::vector<Event> spent_; // taken by the report and done with
    bool producerWaits_ = false;
    bool consumerWaits_ = false;
    bool closed_ = false;
};

} // namespace nuvexo
