#pragma once
// Everything read from one event file.

#include "log/logger.h"
#include "schedule/event_list.h"

namespace tempolet {

struct SchedulerConfig {
    char batchFilePath[260] = {};  // from the last BatchFile statement; empty when none
    Logger logger;                 // the program's messages, to the log file and the console
    EventList events;              // the events of the file, in file order
};

}  // namespace tempolet
