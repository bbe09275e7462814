/*
 * Implements both ends of the agent's line protocol and one client call. escape and unescape are
 * inverses over backslash, tab and line feed; encode and decode build on them to turn a Message
 * into one line and back. ask checks that the socket at socketPath belongs to the user, then sends
 * one encoded request over a non-blocking connection. It decodes the first line that comes back
 * within the time limit.
 */
#include "printer/cups/Agent.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace scrivex::agent {

std::string escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash as the last character has nothing to escape, so the text is refused.
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        // Any escape other than \\, \t or \n makes the whole text invalid.
        default: return std::nullopt;
        }
    }
    return out;
}

// With empty text only the verb is sent, e.g. {"PING", ""} gives "PING\n".
std::string encode(const Message& m) { return m.text.empty() ? m.verb + "\n" : m.verb + "\t" + escape(m.text) + "\n"; }

std::optional<Message> decode(std::string_view line) {
    // Without a tab, substr(0, npos) takes the whole line as the verb and the text stays empty.
    auto tab = line.find('\t');
    Message m;
    m.verb = std::string(line.substr(0, tab));
    if (m.verb.empty() || m.verb.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos)
        return std::nullopt;
    if (tab != std::string_view::npos) {
        auto text = unescape(line.substr(tab + 1));
        if (!text) return std::nullopt;
        m.text = *text;
    }
    return m;
}

std::string socketPath(uid_t uid) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset or relative value falls back, e.g. uid 1000 gives /run/user/1000/scrivex-agent.
    std::string folder = runtime != nullptr && runtime[0] == '/' ? runtime : "/run/user/" + std::to_string(uid);
    return folder + "/scrivex-agent";
}

std::optional<Message> ask(const std::string& path, uid_t uid, const Message& request,
                           std::chrono::milliseconds limit) {
    sockaddr_un address{};
    // sun_path also needs room for the terminating zero copied at the memcpy below.
    if (path.size() >= sizeof address.sun_path) return std::nullopt;
    const std::string folder = path.substr(0, path.rfind('/'));
    struct stat info {};
    // lstat refuses a folder that is a symbolic link; mode bit 022 set means group or others could
    // swap the socket.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid || (info.st_mode & 022))
        return std::nullopt;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != uid) return std::nullopt;

    // Never blocking: an agent that listens but does not accept (its queue of
    // connections full) is as good as none, and so is one that does not read.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    std::optional<Message> answer;
    const std::string line = encode(request);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A connect that cannot complete at once, or a send that takes only part of the line, counts
    // as no agent.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(line.size())) {
        std::string received;
        // Reading stops at the first line feed or at 64 KiB, whichever comes first.
        while (received.find('\n') == std::string::npos && received.size() < 65536) {
            // The time left is worked out again on each pass, so all the waits together stay
            // within `limit`.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[4096];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // Zero means the agent closed the connection without a full line.
            if (n <= 0) break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        // Anything after the first line feed is ignored.
        if (auto end = received.find('\n'); end != std::string::npos) answer = decode(std::string_view(received).substr(0, end));
    }
    ::close(fd);
    return answer;
}

}  // namespace scrivex::agent
