// The scheduler: tempolet EVENTFILE.

#include "app/scheduler.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    tempolet::exitProcess(tempolet::runScheduler(argc, argv));
}
