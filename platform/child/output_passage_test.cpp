// Our output streams never wait for their reader: a pipe nobody reads takes
// what fits, the rest waits up to a bound and is counted once dropped.

#include "platform/child/output_passage_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// Makes the reading end non-blocking first, so that it stops at an empty pipe (read gives -1 with
// EAGAIN) as well as at the end of input; a later test calls it while the writing end is still
// open.
std::size_t readAll(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    char buffer[65536];
    std::size_t total = 0;
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        total += static_cast<std::size_t>(got);
    }
    return total;
}

TEST(OutputPassage, APipeNobodyReadsHoldsTheCommandBackAndCountsWhatItMissed) {
    int pipe[2];
    ASSERT_EQ(pipe2(pipe, O_CLOEXEC), 0);
    const std::string piece(100000, 'x');
    std::size_t given = 0;
    {
        OutputPassage passage(pipe[1]);
        // Two pieces make 200000 bytes, past the 65536 that a Linux pipe holds by default, so part
        // must wait; it stays within the bound, as nothing is dropped yet.
        for (int i = 0; i < 2; ++i) {
            passage.add(piece.data(), piece.size());
            given += piece.size();
        }
        EXPECT_TRUE(passage.full());
        EXPECT_GE(passage.waitingDescriptor(), 0);
        EXPECT_EQ(passage.dropped(), 0u);
        for (int i = 0; i < 20; ++i) {  // 2 MB, more than may wait
            passage.add(piece.data(), piece.size());
            given += piece.size();
        }
        EXPECT_GT(passage.dropped(), 0u);
        passage.push();
        // What still waits is given up and counted, so each byte is now either in the pipe or in
        // dropped(): together 22 pieces, 2200000 bytes.
        passage.drop();
        EXPECT_EQ(passage.waitingDescriptor(), -1);
        close(pipe[1]);
        EXPECT_EQ(readAll(pipe[0]) + passage.dropped(), given);
    }
    close(pipe[0]);
}

TEST(OutputPassage, AReaderThatTakesItLaterGetsEverything) {
    int pipe[2];
    ASSERT_EQ(pipe2(pipe, O_CLOEXEC), 0);
    const std::string piece(300000, 'y');
    OutputPassage passage(pipe[1]);
    passage.add(piece.data(), piece.size());
    std::size_t taken = 0;
    // Each round empties the pipe and lets push() refill it. The last push() can leave bytes
    // there, hence one more read after the loop.
    while (passage.waitingDescriptor() >= 0) {
        taken += readAll(pipe[0]);
        passage.push();
    }
    close(pipe[1]);
    taken += readAll(pipe[0]);
    close(pipe[0]);
    EXPECT_EQ(passage.dropped(), 0u);
    EXPECT_EQ(taken, piece.size());
}

TEST(OutputPassage, AFileTakesEverythingAtOnce) {
    ScratchDirectory scratch;
    const std::string path = scratch.file("out");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // 3145728 bytes, more than the 2200000 of which the first test loses some, so bytes held back
    // here would show as drops.
    const std::string piece(3u << 20, 'z');
    {
        OutputPassage passage(fd);
        passage.add(piece.data(), piece.size());
        EXPECT_EQ(passage.waitingDescriptor(), -1);
        EXPECT_FALSE(passage.full());
        EXPECT_EQ(passage.dropped(), 0u);
    }
    EXPECT_EQ(lseek(fd, 0, SEEK_END), static_cast<off_t>(piece.size()));
    close(fd);
}

}  // namespace
}  // namespace tempolet
