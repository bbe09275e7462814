// The program keeps its hold on the SQLite file while its windows list the
// file's folder: the file dialogs (open, save, the workbook's) and the data
// manager are shown on file/, rows are stored from the window and from the
// command-line tool in between, the window is killed, and every row is there.
//
// The window runs in a child process (this program started again with
// --window-child), so it can be killed like a real one; the test talks to it
// through its standard input and output.
#include "app/ApplicationUi.h"
#include "app/MainWindow.h"
#include "database/DataManager.h"
#include "database/InputInformation.h"
#include "database/ParameterOutput.h"
#include "files/MeasurementFile.h"
#include "platform/PosixSerialPort.h"
#include "tests/database/TestMeasurements.h"
#include "tests/support/ModalAnswers.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

namespace rugolens {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The window's side

using testsupport::ModalAnswers;

// Cancels a file dialog once it has listed its folder (the moment types and
// icons are worked out), as a user looking for a file would.
bool CancelFileDialogWhenListed(QWidget* w, QStringList& shown) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    if (!dialog) return false;
    shown << dialog->directory().dirName();
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (model)
        QObject::connect(model, &QFileSystemModel::directoryLoaded, dialog,
                         [dialog] { QTimer::singleShot(500, dialog, &QDialog::reject); });
    QTimer::singleShot(5000, dialog, &QDialog::reject);
    return true;
}

void StoreFromWindow(app::MainWindow& form, const fs::path& srt, const QString& id) {
    form.fileNameHook = [&](const QString&, const QString&, bool) { return QString::fromStdString(srt.string()); };
    form.findChild<QAction*>(QStringLiteral("ImportDataFromFile"))->trigger();
    form.fileNameHook = nullptr;
    ModalAnswers answers([&](QWidget* w) {
        if (auto* input = qobject_cast<InputInformationDialog*>(w)) {
            input->IdEdit()->setText(id);
            input->WorkNameEdit()->setText("shaft");
            input->OperatorEdit()->setText("Lena");
            QTimer::singleShot(0, input, &InputInformationDialog::Accept);
        }
        if (auto* box = qobject_cast<QMessageBox*>(w)) box->button(QMessageBox::Yes)->click();
    });
    form.findChild<QAction*>(QStringLiteral("SaveData"))->trigger();
}

// Shows every window of the program that lists file/, each cancelled.
void ShowWindowsOnTheDatabaseFolder(app::MainWindow& form) {
    form.fileNameHook = nullptr;
    int workbookWindows = 0;
    QStringList dialogs;
    ModalAnswers answers([&](QWidget* w) {
        if (CancelFileDialogWhenListed(w, dialogs)) return;
        if (auto* manager = qobject_cast<DataManagerWindow*>(w)) {
            std::cerr << "window: data manager with " << manager->RowCount() << " rows" << std::endl;
            QTimer::singleShot(300, manager, &QDialog::reject);
        } else if (auto* workbook = qobject_cast<ParameterOutputDialog*>(w)) {
            // First its Output button (the workbook's save dialog), then close it.
            if (workbookWindows++ == 0) {
                for (QPushButton* b : workbook->findChildren<QPushButton*>())
                    if (b->text() == QStringLiteral("Output")) QTimer::singleShot(0, b, &QPushButton::click);
            } else {
                QTimer::singleShot(0, workbook, &QDialog::reject);
            }
        }
    });
    form.findChild<QAction*>(QStringLiteral("ImportDataFromFile"))->trigger();  // Manage > Open file
    form.findChild<QAction*>(QStringLiteral("ExportDataToFile"))->trigger();    // the measurement's save dialog
    form.findChild<QAction*>(QStringLiteral("OpenDataManager"))->trigger();
    form.findChild<QAction*>(QStringLiteral("outputexcel"))->trigger();         // the spreadsheet export and its save dialog
    // The test checks that every dialog came up on file/.
    std::cout << "dialogs " << dialogs.join(' ').toStdString() << std::endl;
}

std::string ReadLine() {
    std::string line;
    std::getline(std::cin, line);
    return line;
}

int RunWindow(const fs::path& dir) {
    int argc = 1;
    char name[] = "window";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    app::TApplicationUi ui;
    ui.SetBoxHook([](app::BoxKind, const QString& text) {
        std::cerr << "window box: " << text.toStdString() << std::endl;
    });
    PosixSerialPort serial(std::array<std::string, 8>{});
    TComToKX150 kx(serial, ui);
    app::MainWindow form(kx, ui, dir);
    form.show();
    // The measurement lies beside the database, so every dialog starts in file/.
    const fs::path srt = dir / "file" / "m.SRT";

    StoreFromWindow(form, srt, "W1");
    ShowWindowsOnTheDatabaseFolder(form);
    std::cout << "ready" << std::endl;
    if (ReadLine() != "store") return 1;
    StoreFromWindow(form, srt, "W2");
    std::cout << "stored" << std::endl;
    ReadLine();  // until killed
    return 0;
}

// ---------------------------------------------------------------------------
// The test's side

std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Does the process hold a POSIX lock on the file? (/proc/locks names files by
// device and inode.)
bool HoldsLock(pid_t pid, const fs::path& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return false;
    std::ifstream locks("/proc/locks");
    std::string line;
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, owner;
        fields >> number >> kind;
        if (kind == "->") fields >> kind;  // a waiting lock
        fields >> advisory >> mode >> owner;
        if (kind == "POSIX" && owner == std::to_string(pid) && line.find(inode) != std::string::npos) return true;
    }
    return false;
}

// The process's descriptors that point at a removed file of the database.
std::string DeletedDatabaseFiles(pid_t pid) {
    std::string found;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code ec;
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (target.find("RugolensDB.sqlite") != std::string::npos && target.find("(deleted)") != std::string::npos)
            found += target + "\n";
    }
    return found;
}

struct Child {
    pid_t pid = -1;
    FILE* to = nullptr;
    FILE* from = nullptr;
    std::string ReadLine() {
        char buffer[256];
        if (!fgets(buffer, sizeof buffer, from)) return {};
        std::string s = buffer;
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    void Say(const char* line) {
        std::fputs(line, to);
        std::fputc('\n', to);
        std::fflush(to);
    }
};

Child StartWindow(const fs::path& dir) {
    int in[2], out[2];
    Child c;
    if (pipe(in) != 0 || pipe(out) != 0) return c;
    c.pid = fork();
    if (c.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        execl("/proc/self/exe", "window", "--window-child", dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    c.to = fdopen(in[1], "w");
    c.from = fdopen(out[0], "r");
    return c;
}

TEST(ProgramLocks, FileDialogsOnTheDatabaseFolderKeepTheLockAndNoRowIsLost) {
    char pattern[] = "/tmp/rugolens-locks XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path database = dir / "file" / "RugolensDB.sqlite";
    auto m = testing::MakeMeasurement(5);
    fs::create_directories(dir / "file");
    const fs::path srt = dir / "file" / "m.SRT";
    SaveMeasurementFile(*m, srt.string());
    const std::string cli = Quote(RUGOLENS_CLI) + " --data-dir " + Quote(dir.string()) + " ";

    Child window = StartWindow(dir);
    ASSERT_GT(window.pid, 0);
    EXPECT_EQ(window.ReadLine(), "dialogs file file file");
    ASSERT_EQ(window.ReadLine(), "ready");
    EXPECT_TRUE(HoldsLock(window.pid, database)) << "the window lost its lock on the database file";

    // Another program stores, lists and ends; it must not take the database
    // for unused and remove the window's -wal and -shm files.
    EXPECT_EQ(RunCommand(cli + "store " + Quote(srt.string()) + " --id C1 --yes"), "added C1\n");
    EXPECT_NE(RunCommand(cli + "list").find("C1"), std::string::npos);
    EXPECT_EQ(DeletedDatabaseFiles(window.pid), "");

    window.Say("store");
    ASSERT_EQ(window.ReadLine(), "stored");
    EXPECT_EQ(RunCommand(cli + "store " + Quote(srt.string()) + " --id C2 --yes"), "added C2\n");
    EXPECT_TRUE(HoldsLock(window.pid, database));
    EXPECT_EQ(DeletedDatabaseFiles(window.pid), "");

    kill(window.pid, SIGKILL);
    int status = 0;
    waitpid(window.pid, &status, 0);
    fclose(window.to);
    fclose(window.from);

    const std::string rows = RunCommand(cli + "list --json");
    for (const char* id : {"W1", "C1", "W2", "C2"})
        EXPECT_NE(rows.find(std::string("\"ID\":\"") + id + "\""), std::string::npos) << id << " is lost:\n" << rows;
    EXPECT_EQ(RunCommand("sqlite3 " + Quote(database.string()) + " 'PRAGMA integrity_check'"), "ok\n");

    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace rugolens

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--window-child") return rugolens::RunWindow(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
