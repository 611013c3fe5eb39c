// Serial lines for tests: a pseudo-terminal whose slave end a port under test opens by
// name while the test holds the master end, and socat joining two pseudo-terminals into
// a line between two ports of this machine.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

// The master end is raw. The test also keeps a descriptor of the slave end, so that the
// line stays up while the port under test closes and reopens it, and so that the test can
// read the settings the port applied.
class CPtyPair {
public:
    CPtyPair()
    {
        char name[128] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            return;
        termios line{};
        tcgetattr(m_master, &line);
        cfmakeraw(&line);
        tcsetattr(m_master, TCSANOW, &line);
        m_name = name;
    }
    ~CPtyPair()
    {
        CloseMaster();
        if (m_slave >= 0)
            close(m_slave);
    }
    CPtyPair(const CPtyPair&) = delete;
    CPtyPair& operator=(const CPtyPair&) = delete;

    const std::string& Name() const { return m_name; }
    int Master() const { return m_master; }
    int Slave() const { return m_slave; }
    // The settings of the line as the port under test left them.
    termios Line() const
    {
        termios line{};
        tcgetattr(m_slave, &line);
        return line;
    }
    // Hangs the line up, as a pulled cable would.
    void CloseMaster()
    {
        if (m_master >= 0)
            close(m_master);
        m_master = -1;
    }
    bool WriteMaster(const std::string& data) const
    {
        return write(m_master, data.data(), data.size()) == ssize_t(data.size());
    }
    // Reads exactly n bytes from the master within a generous bound.
    std::string ReadMaster(size_t n) const
    {
        std::string data;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (data.size() < n && std::chrono::steady_clock::now() < end) {
            pollfd entry{m_master, POLLIN, 0};
            if (poll(&entry, 1, 100) <= 0)
                continue;
            char buffer[512];
            const ssize_t count = read(m_master, buffer, std::min(sizeof buffer, n - data.size()));
            if (count <= 0)
                break;
            data.append(buffer, size_t(count));
        }
        return data;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_name;
};

// socat -d -d [options] pty,raw,echo=0 pty,raw,echo=0; options go before the two ends
// (for example "-r", file, "-R", file to copy each direction into a file or a pipe).
class CSocatLine {
public:
    explicit CSocatLine(const std::vector<std::string>& options = {})
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> words = {"socat", "-d", "-d"};
        words.insert(words.end(), options.begin(), options.end());
        words.push_back("pty,raw,echo=0");
        words.push_back("pty,raw,echo=0");
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        if (posix_spawnp(&m_pid, "socat", &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (m_pid > 0)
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
            for (size_t at = text.find("PTY is "); at != std::string::npos; at = text.find("PTY is ", at + 1))
                m_ends.push_back(text.substr(at + 7, text.find_first_of(" \r\n", at + 7) - at - 7));
            m_ready = m_ends.size() == 2 && text.find("starting data transfer loop") != std::string::npos;
        }
    }

    pid_t m_pid = -1;
    bool m_ready = false;
    std::vector<std::string> m_ends;
};
