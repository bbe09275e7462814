// scrivex-agent: runs in the user's session and shows the dialogs of jobs
// printed to the Scrivex-PDF queue through CUPS (Save As, the confirm dialog
// for an existing file, the messages), listening on
// $XDG_RUNTIME_DIR/scrivex-agent. Start it with the session (for example from
// the desktop's autostart folder).
#include "printer/cups/Agent.h"
#include "printer/settings-ui/AgentServer.h"
#include "printer/settings-ui/JobDialogs.h"

#include <QApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);  // it waits for jobs with no window open
    scrivex::settings::installTranslation();
    scrivex::settings::QtDocumentDialogs dialogs(
        scrivex::MergeLibrary(scrivex::libraryBeside("libScrivex3.so")).mergePdf() != nullptr);
    scrivex::settings::AgentServer server(dialogs);
    const QString path = QString::fromStdString(scrivex::agent::socketPath(::getuid()));
    if (!server.listen(path)) {
        std::fprintf(stderr, "scrivex-agent: cannot listen on %s\n", qPrintable(path));
        return 1;
    }
    QObject::connect(&server, &scrivex::settings::AgentServer::jobEnded, [](const QString& target) {
        std::printf("written: %s\n", qPrintable(target));
        std::fflush(stdout);
    });
    return app.exec();
}
