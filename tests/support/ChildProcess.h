// Running a piece of a test in a forked child, for what must not touch the
// test process itself: a file size limit, a mount of a small file system, a
// change of user, a signal that ends the process.
#pragma once

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// The child's exit code when the environment does not allow the case (no
// mount namespace, no other user to become): the test is skipped, not failed.
inline constexpr int kUnsupported = 77;

// Runs `body` in a child and returns its wait status. The child ends with
// body's result; nothing it does (limits, mounts, users) reaches the parent.
template <class Body>
int RunInChild(Body&& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 1;
        try {
            rc = body();
        } catch (...) {
            rc = 3;
        }
        ::_exit(rc);
    }
    if (pid < 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

inline bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// In the child: mounts a tmpfs of `bytes` bytes on `dir`, in a mount
// namespace of the child's own so the mount goes away with it. False when the
// system does not allow it (no privilege, no namespaces).
inline bool MountSmallTmpfs(const std::filesystem::path& dir, size_t bytes) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    const std::string options = "size=" + std::to_string(bytes);
    return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// In the child: files may grow to at most `bytes`; with `killed` false the
// write past it fails with EFBIG, with `killed` true the process is ended by
// SIGXFSZ in the middle of the write, as a kill during a save would.
inline bool LimitFileSize(rlim_t bytes, bool killed) {
    ::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const rlimit limit{bytes, bytes};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// In the child: gives up root for an ordinary user so folder permissions
// apply. True when the child is (now) not root.
inline bool BecomeOrdinaryUser() {
    if (::geteuid() != 0) return true;
    return ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

}  // namespace testsupport
