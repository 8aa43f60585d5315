#include "platform/lock_holder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// The system's list of locks changes while it is read when other programs
// take and drop theirs; a lock held all along must be found every time.
TEST(LockHolder, AHeldLockIsFoundWhileOthersComeAndGo) {
    ScratchDirectory dir;
    const std::string held = dir.write("held", "");
    ChildProcess holder([&](ChildProcess& self) {
        const int fd = open(held.c_str(), O_RDONLY | O_CLOEXEC);
        const bool locked = fd >= 0 && flock(fd, LOCK_EX) == 0;
        self.ready();
        self.awaitProceed();
        return locked ? 0 : 1;
    });
    std::vector<std::unique_ptr<ChildProcess>> churners;
    for (int c = 0; c < 4; ++c) {
        churners.push_back(std::make_unique<ChildProcess>([&, c](ChildProcess& self) {
            std::vector<int> fds;
            for (int k = 0; k < 100; ++k) {
                fds.push_back(
                    open(dir.write("c" + std::to_string(c) + "-" + std::to_string(k), "").c_str(),
                         O_RDONLY | O_CLOEXEC));
                flock(fds.back(), LOCK_EX);
            }
            self.ready();
            for (unsigned k = 0;; ++k) {  // until killed
                flock(fds[k % fds.size()], LOCK_UN);
                flock(fds[k % fds.size()], LOCK_EX);
            }
            return 0;
        }));
    }
    const int fd = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    int missed = 0;
    int missedOnHandle = 0;
    for (int attempt = 0; attempt < 300; ++attempt) {
        pid_t pid = 0;
        missed += ownersLockHolder(held.c_str(), pid) == 1 && pid == holder.pid() ? 0 : 1;
        pid = 0;
        missedOnHandle += ownersFlockOn(fd, pid) == 1 && pid == holder.pid() ? 0 : 1;
    }
    churners.clear();
    holder.proceed();
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(missed, 0) << "of 300 readings";
    EXPECT_EQ(missedOnHandle, 0) << "of 300 readings";
    // Let go: nobody's, and our own open of the file is no holder either.
    pid_t pid = 0;
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_EQ(ownersFlockOn(fd, pid), 0);
    close(fd);
}

}  // namespace
}  // namespace tempolet
