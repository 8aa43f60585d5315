#pragma once
// The events of an event file in file order, and the search that decides
// which event is due: a position (a date and an event) that walks forward
// through time, dates one after another, and within a date the events in
// file order.

#include <cstdint>
#include <memory>

#include "schedule/event.h"
#include "support/date_stamp.h"

namespace tempolet {

class EventList {
public:
    EventList();
    ~EventList();  // frees every event
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    // Appends `event` at the tail; the list owns it from now on.
    void append(std::unique_ptr<Event> event);

    // Frees every event. Only the destructor calls it.
    void freeEvents();

    // The command of the due event, or null when none is due; `flags`, when
    // given, receives the event's flags. Moves the search past the event.
    const char* takeDueEvent(std::uint16_t* flags = nullptr);

    // Walks the events in file order: selector 0 the first, any other the next.
    // Gives the command, or null past the last; does not touch the search.
    const char* stepCommand(int selector, std::uint16_t* flags = nullptr);

    // The description line of an event: selector 0 the first, 1 the next, 2
    // the event at the search position, any other the last one again. Null on
    // an empty list or past the last event. Valid until the next call.
    const char* describeEvent(int selector);

    // The search; they need a non-empty list.
    bool matchesDate() const;
    bool isDue() const;
    void positionCursor();
    void advanceCursor();

    // Read access for tools that show the schedule.
    const Event* head() const { return head_; }
    const Event* scheduledEvent() const { return scheduleCursor_; }
    const DateStamp& examinedDate() const { return examinedDate_; }

private:
    Event* head_ = nullptr;
    Event** tailLink_ = &head_;
    Event* scheduleCursor_ = nullptr;
    DateStamp examinedDate_{};
    Event* commandCursor_ = nullptr;
    Event* listCursor_ = nullptr;
    char description_[512] = {};
};

}  // namespace tempolet
