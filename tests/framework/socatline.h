// socat joining two pseudo-terminals: a serial line between two ports of this machine,
// for tests of stations that talk over serial ports.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

// Keeps socat running for the object's lifetime: the constructor spawns it with two raw,
// non-echoing pty ends and reads its diagnostics until both device paths are known; the destructor
// sends SIGTERM and reaps it.
class CSocatLine {
public:
    CSocatLine()
    {
        int out[2];
        // If the pipe cannot be made, nothing is spawned: m_pid stays -1 and Ready() stays false.
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, standard error becomes the pipe's write end, which is where the -d -d
        // messages appear; the read end is closed there.
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = {const_cast<char*>("socat"), const_cast<char*>("-d"), const_cast<char*>("-d"),
                        const_cast<char*>("pty,raw,echo=0"), const_cast<char*>("pty,raw,echo=0"), nullptr};
        if (posix_spawnp(&m_pid, "socat", &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its own write end, or read would never see end-of-file after socat
        // exits or fails to spawn.
        close(out[1]);
        ReadNames(out[0]);
        close(out[0]);
    }
    ~CSocatLine()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    CSocatLine(const CSocatLine&) = delete;
    CSocatLine& operator=(const CSocatLine&) = delete;

    bool Ready() const { return m_ready; }
    // Meaningful only once Ready() is true; i must be 0 or 1.
    const std::string& End(int i) const { return m_ends[size_t(i)]; }

private:
    // socat names both ends ("PTY is /dev/pts/N"), then says it is ready.
    void ReadNames(int fd)
    {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!m_ready && std::chrono::steady_clock::now() < end) {
            pollfd entry{fd, POLLIN, 0};
            if (poll(&entry, 1, 200) <= 0)
                continue;
            char buffer[256];
            const ssize_t count = read(fd, buffer, sizeof buffer);
            if (count <= 0)
                break;
            text.append(buffer, size_t(count));
            m_ends.clear();
            // The text read so far is rescanned after every read, so a line split across reads is
            // taken whole once it arrives; at + 7 skips "PTY is ".
            for (size_t at = text.find("PTY is "); at != std::string::npos; at = text.find("PTY is ", at + 1))
                m_ends.push_back(text.substr(at + 7, text.find('\n', at) - at - 7));
            m_ready = m_ends.size() == 2 && text.find("starting data transfer loop") != std::string::npos;
        }
    }

    pid_t m_pid = -1;
    bool m_ready = false;
    std::vector<std::string> m_ends;
};
