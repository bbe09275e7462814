// rugolens: the desktop program. Start-up order: SysCfg.ini, the instrument
// object given its port settings (it opens no port), then the application
// title, then the windows, the main window first; the event loop runs until
// the main window closes.
#include "app/ApplicationUi.h"
#include "app/MainWindow.h"
#include "app/StartOptions.h"
#include "instrument/ComToKX150.h"
#include "platform/DataDir.h"
#include "platform/IniFile.h"
#include "platform/PortConfig.h"
#include "platform/PosixSerialPort.h"
#include "simulator/PtySimulator.h"

#include <QApplication>
#include <QMessageBox>

#include <iostream>
#include <memory>

namespace {

int Fail(const std::string& message, int code) {
    std::cerr << "rugolens: " << message << '\n';
    QMessageBox::critical(nullptr, QStringLiteral("rugolens"), QString::fromStdString(message));
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace rugolens;
    // Help needs no display.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::cout << app::kStartUsage;
            return 0;
        }
    QApplication application(argc, argv);

    std::vector<std::string> args;
    for (const QString& a : QCoreApplication::arguments().mid(1)) args.push_back(a.toStdString());
    std::string error;
    const std::optional<app::StartOptions> options = app::ParseStartOptions(args, error);
    if (!options) {
        std::cerr << "rugolens: " << error << '\n' << app::kStartUsage;
        return 2;
    }

    const std::filesystem::path defaults = InstalledDefaultsDirectory();
    std::optional<std::filesystem::path> dirOption;
    if (options->dataDir) dirOption = *options->dataDir;
    const DataDirResult dir = ResolveDataDir(DataDirInputsFromEnvironment(dirOption, defaults));
    if (!dir.ok()) return Fail(dir.error, 2);

    // Declared in this order so that they end in the reverse one: the
    // windows, the instrument object, the port, the simulator, and last the
    // object the port's notifications are posted to.
    app::TApplicationUi ui;
    std::unique_ptr<sim::PtySimulator> simulator;
    const IniFile sysCfg(dir.path / "SysCfg.ini");
    PortPaths ports = ReadPortDevices(sysCfg);
    if (options->simulator) {
        sim::SimOptions simOptions;
        simOptions.seed = options->simSeed;
        simOptions.measureMs = options->simMeasureMs;
        simulator = std::make_unique<sim::PtySimulator>(simOptions);
        if (!simulator->Start()) return Fail("the tester simulator could not start: " + simulator->Error(), 1);
        ports[0] = simulator->SlavePath();
        std::cerr << "rugolens: tester simulator on COM port 1 (" << simulator->SlavePath() << ")\n";
    }
    PosixSerialPort serial(ports);
    TComToKX150 instrument(serial, ui, ReadLinkSettings(sysCfg));

    QCoreApplication::setApplicationName(QStringLiteral("Roughness Tester Rugolens"));

    app::MainWindow form1(instrument, ui, dir.path);
    form1.SetDatabaseOption(options->database);
    form1.show();
    return application.exec();
}
