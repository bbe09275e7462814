// The per-user agent: a program in the user's session that shows the job
// dialogs for jobs printed through the print server, reached over a Unix
// socket "scrivex-agent" in the user's runtime folder. One request per
// connection, one line each way:
//
//   SAVEAS <suggested name>  ->  OK <chosen path> | CANCEL
//   CONFIRM <target>         ->  OK <1|2|3>       | CANCEL   (overwrite, append, insert)
//   UNUSABLE <target>        ->  OK
//   START <target>           ->  OK                         (the job writes this file)
//   END <target>             ->  OK
//   PING                     ->  OK                         (is the agent there?)
//
// Verb and text are separated by one tab; a backslash, tab or line feed in the
// text is sent as \\, \t or \n. Texts are UTF-8.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace scrivex::agent {

std::string escape(std::string_view text);
std::optional<std::string> unescape(std::string_view text);

struct Message {
    std::string verb;
    std::string text;
};
std::string encode(const Message& message);  // with its line feed
std::optional<Message> decode(std::string_view line);  // without the line feed

// The agent's socket for the user `uid`: in $XDG_RUNTIME_DIR when that is an
// absolute path, else /run/user/<uid>.
std::string socketPath(uid_t uid);

// Sends one request and waits up to `limit` for the answer; nothing here
// blocks longer. Nothing when no agent listens or accepts, the socket is not
// the user's own, or no answer came in time. Only a
// socket owned by `uid` in a folder of `uid` that no one else may change is used.
std::optional<Message> ask(const std::string& path, uid_t uid, const Message& request,
                           std::chrono::milliseconds limit);

}  // namespace scrivex::agent
