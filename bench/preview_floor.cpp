// The floor of a preview: the least that one line per run costs when the C
// library does the work, one localtime_r, one strftime and one printf per run,
// the runs a day apart. `tempolet-check --next` is measured against it
// (scripts/measure.sh preview); it is no Google Benchmark, and needs nothing
// but the compiler.
//
//   preview_floor COUNT [FIRST]   COUNT lines, from FIRST (seconds since 1970;
//                                 by default 2025-01-01 12:00 UTC)

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::time_t when = argc > 2 ? static_cast<std::time_t>(std::atoll(argv[2])) : 1735732800;
    for (long number = 0; number < count; ++number, when += 86400) {
        std::tm local{};
        localtime_r(&when, &local);
        char moment[64];
        std::strftime(moment, sizeof moment, "%Y-%m-%d %a %H:%M %z", &local);
        std::printf("%s  #%d  \"%s\"\n", moment, 1, "Daily");
    }
    return 0;
}
