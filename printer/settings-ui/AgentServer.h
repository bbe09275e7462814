// The agent's side of the socket: answers the print server's requests with
// the user's dialogs (see printer/cups/Agent.h for the lines exchanged).
#pragma once

#include "printer/interface/Scrivex2.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace scrivex::settings {

class AgentServer : public QObject {
    Q_OBJECT
public:
    explicit AgentServer(DocumentDialogs& dialogs, QObject* parent = nullptr);
    // Listens on `path` (only this user may connect); a stale socket left by
    // an agent that ended is replaced. False when the path cannot be used.
    bool listen(const QString& path);

signals:
    void jobStarted(const QString& target);
    void jobEnded(const QString& target);

private:
    void serve(QLocalSocket* socket);
    DocumentDialogs& dialogs_;
    QLocalServer* server_;
};

}  // namespace scrivex::settings
