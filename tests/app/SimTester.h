// The instrument object connected to the simulator on a pseudo-terminal, for
// the dialog tests.
#pragma once

#include "instrument/ComToKX150.h"
#include "platform/PosixSerialPort.h"
#include "simulator/PtySimulator.h"
#include "tests/instrument/TestUi.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace rugolens::test {

// Members are declared in the order they are built in Start, and the destructor releases them in
// reverse.
struct SimTester {
    // Starts the simulator and connects; check with ASSERT_NO_FATAL_FAILURE.
    void Start(sim::SimOptions options = {}) {
        // mkdtemp fills in the XXXXXX in place, so pattern then holds the created directory's
        // path.
        char pattern[] = "/tmp/rugolens-dialog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dataDir = pattern;
        sim = std::make_unique<sim::PtySimulator>(options);
        ASSERT_TRUE(sim->Start()) << sim->Error();
        // Only the first of the eight device slots is set, to the pseudo-terminal's slave path.
        std::array<std::string, 8> devices{};
        devices[0] = sim->SlavePath();
        serial = std::make_unique<PosixSerialPort>(devices);
        kx = std::make_unique<TComToKX150>(*serial, ui);
        // Connected here, so every dialog test starts with a live link.
        ASSERT_TRUE(kx->Connect());
    }

    ~SimTester() {
        // kx is released before serial and the simulator whose pseudo-terminal serial opened.
        kx.reset();
        serial.reset();
        sim.reset();
        std::error_code ec;
        // dataDir stays empty when Start never ran or mkdtemp failed, and then nothing is removed.
        if (!dataDir.empty()) std::filesystem::remove_all(dataDir, ec);
    }

    std::filesystem::path dataDir;
    TestUi ui;
    std::unique_ptr<sim::PtySimulator> sim;
    std::unique_ptr<PosixSerialPort> serial;
    std::unique_ptr<TComToKX150> kx;
};

}  // namespace rugolens::test
