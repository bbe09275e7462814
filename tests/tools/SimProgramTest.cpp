/*
 * Tests the simulator's fault-specification parser and the simulator program itself, run as a
 * child process. The first test checks each accepted ParseFault text field by field, and checks
 * that each refused text comes with a reason. The second test starts the program on a link in the
 * temporary directory and reads the terminal path it prints. It then exchanges two frames through
 * PosixSerialPort, stops the program with SIGTERM, and checks that it exited cleanly and removed
 * its link.
 */
#include "simulator/SimControl.h"

#include "instrument/FrameCodec.h"
#include "platform/PosixSerialPort.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

using namespace rugolens;
using namespace rugolens::sim;

namespace {

TEST(SimControl, FaultSpecifications) {
    // Each row holds a specification text and the fields ParseFault must produce; block stays -1
    // in every row whose text has no @ part.
    struct Case {
        const char* text;
        FaultKind kind;
        int command, value, times;
        int block = -1;
    };
    // The defaults shown here: no command gives kAnyCommand, no *n gives kForever, and
    // announce-on-poll takes 0x11, with value 1 for before. Numbers may be decimal or 0x hex, as
    // silence:17*2 yields 0x11.
    const Case good[] = {
        {"silence", FaultKind::Silence, kAnyCommand, 0, kForever},
        {"silence:0x11", FaultKind::Silence, 0x11, 0, kForever},
        {"silence:17*2", FaultKind::Silence, 0x11, 0, 2},
        {"wrong-code:0x10", FaultKind::WrongCommand, 0x10, 0, kForever},
        {"wrong-code:0x10:0x77", FaultKind::WrongCommand, 0x10, 0x77, kForever},
        {"error:0x9A:7", FaultKind::TesterError, 0x9A, 7, kForever},
        {"drop-block:5", FaultKind::DropBlock, kAnyCommand, 5, kForever},
        {"drop-block:15:0xA3*1", FaultKind::DropBlock, 0xA3, 15, 1},
        {"bad-checksum:0xA0", FaultKind::BadChecksum, 0xA0, 0, kForever},
        {"bad-checksum:0xA1*1", FaultKind::BadChecksum, 0xA1, 0, 1},
        {"delay:300:0xA1", FaultKind::Delay, 0xA1, 300, kForever},
        {"hang-up:0xA1", FaultKind::HangUp, 0xA1, 0, kForever},
        {"announce-on-poll", FaultKind::AnnounceWithReply, 0x11, 0, kForever},
        {"announce-on-poll:before*3", FaultKind::AnnounceWithReply, 0x11, 1, 3},
        {"truncate", FaultKind::Truncate, kAnyCommand, 0, kForever},
        {"truncate:0xA1@3*1", FaultKind::Truncate, 0xA1, 0, 1, 3},
        {"wrong-block@15", FaultKind::WrongBlock, kAnyCommand, 0, kForever, 15},
        {"wrong-code:0xA1@0", FaultKind::WrongCommand, 0xA1, 0, kForever, 0},
    };
    for (const auto& c : good) {
        const auto f = ParseFault(c.text);
        ASSERT_TRUE(f) << c.text;
        EXPECT_EQ(f->kind, c.kind) << c.text;
        EXPECT_EQ(f->command, c.command) << c.text;
        EXPECT_EQ(f->value, c.value) << c.text;
        EXPECT_EQ(f->times, c.times) << c.text;
        EXPECT_EQ(f->block, c.block) << c.text;
    }
    // Each of these must be refused: for example an empty text, an unknown kind, a command above
    // one byte, a zero count or error value, a missing field, or 16 where 15 is accepted, both as
    // a drop-block value and after @.
    for (const char* bad : {"", "loud", "silence:0x100", "error:0x9A", "error:0x9A:0", "drop-block:16",
                            "wrong-code", "silence*0", "silence:1:2", "error:x:1", "delay", "delay:70000",
                            "hang-up:1:2", "announce-on-poll:after", "truncate@16", "truncate@", "wrong-block:1:2",
                            "truncate:0xA1@x"}) {
        std::string why;
        EXPECT_FALSE(ParseFault(bad, &why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

// The program as the demo and the companion's users run it.
TEST(SimProgram, ServesOnItsLinkAndCleansUp) {
    // The process ID keeps this link's name apart from other runs going on at the same time.
    const std::string link =
        (std::filesystem::temp_directory_path() / ("rugolens-sim-test-" + std::to_string(::getpid()))).string();
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // In the child, stdout becomes the pipe's write end; exit code 127 marks an exec that failed.
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(RUGOLENS_SIM_PATH, "rugolens-sim", "--link", link.c_str(), "--records", "2",
                "--fault", "error:0xA2:7", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The first line is the terminal's path.
    std::string line;
    // The pipe is read one byte at a time and reading stops at the first newline, so only the
    // first line is taken.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // rfind at position 0 is a prefix test, so the line must start with /dev/pts/.
    ASSERT_EQ(line.rfind("/dev/pts/", 0), 0u) << line;
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), line);

    std::array<std::string, kPortCount> devices;
    devices[0] = link;
    PosixSerialPort port(devices);
    // Port 1 opens the first entry of devices, which here is the link.
    ASSERT_EQ(port.Open(1), 0) << port.LastErrorText(1);
    port.SetReadTimeouts(1, 3000, 50);
    const auto exchange = [&](const std::vector<uint8_t>& request) {
        EXPECT_EQ(port.Write(1, request.data(), static_cast<int>(request.size())),
                  static_cast<int>(request.size()));
        std::vector<uint8_t> reply(600, 0);
        // A failed read returns a negative count, and the max with 0 turns that into an empty
        // reply instead of a negative size.
        reply.resize(std::max(port.Read(1, reply.data(), 600), 0));
        return reply;
    };
    const auto connect = exchange(frame::BuildRequest(0x10, 10));
    // Byte 6 of the reply echoes the request's command code.
    ASSERT_GE(connect.size(), 10u);
    EXPECT_EQ(connect[6], 0x10);
    EXPECT_EQ(connect[7], 0);
    const uint8_t record[] = {0, 0};
    // The fault error:0xA2:7 puts 7 at byte 7 of the 0xA2 reply. at() turns a short reply into a
    // test failure instead of a read past the end.
    EXPECT_EQ(exchange(frame::BuildRequest(0xA2, 12, record)).at(7), 7);  // the injected fault
    port.Close(1);

    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // symlink_status looks at the link itself, so a link left dangling after its terminal is gone
    // still counts as existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

}  // namespace
