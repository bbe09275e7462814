/*
 * Serves a local socket on which each request is one newline-terminated line decoded by
 * agent::decode, and each answer is one encoded line. The constructor accepts every pending
 * connection and calls serve whenever a socket has data. serve passes the SAVEAS, CONFIRM and
 * UNUSABLE requests to the DocumentDialogs reference and turns START and END into signals. A
 * request that fails to decode, has an unknown verb, or whose dialog returns nothing is answered
 * CANCEL.
 */
#include "printer/settings-ui/AgentServer.h"

#include "printer/cups/Agent.h"
#include "printer/interface/Utf16.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace scrivex::settings {

AgentServer::AgentServer(DocumentDialogs& dialogs, QObject* parent)
    : QObject(parent), dialogs_(dialogs), server_(new QLocalServer(this)) {
    // UserAccessOption limits connections to the user running this server.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

bool AgentServer::listen(const QString& path) {
    QLocalServer::removeServer(path);
    return server_->listen(path);
}

void AgentServer::serve(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > 65536) socket->abort();  // no line that long is ever sent
        return;
    }
    // chopped(1) drops the trailing newline that canReadLine confirmed is there.
    const QByteArray line = socket->readLine().chopped(1);
    auto request = agent::decode(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    agent::Message answer{"CANCEL", {}};
    if (request) {
        // Text that fails to convert becomes empty rather than refusing the request.
        const std::u16string text = utf16Of(request->text).value_or(u"");
        const QString shown = QString::fromStdU16String(text);
        if (request->verb == "SAVEAS") {
            if (auto chosen = dialogs_.saveAs(text)) answer = {"OK", utf8Of(*chosen).value_or("")};
        } else if (request->verb == "CONFIRM") {
            // The chosen action is sent as its integer value.
            if (auto action = dialogs_.confirmExisting(text))
                answer = {"OK", std::to_string(static_cast<int>(*action))};
        } else if (request->verb == "UNUSABLE") {
            // UNUSABLE is always answered OK, whatever the user does in the dialog.
            answer = {"OK", {}};
            dialogs_.reportUnusable(text);
        } else if (request->verb == "START" || request->verb == "END" || request->verb == "PING") {
            answer = {"OK", {}};
            if (request->verb == "START") emit jobStarted(shown);
            if (request->verb == "END") emit jobEnded(shown);
        }
    }
    const std::string reply = agent::encode(answer);
    socket->write(reply.data(), static_cast<qint64>(reply.size()));
    socket->flush();
}

}  // namespace scrivex::settings
