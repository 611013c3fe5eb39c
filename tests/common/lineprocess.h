// A program started in a process of its own and talked to line by line: a command goes
// to its standard input, the answer is the next line of its standard output. Tests and
// benchmarks use it for a station whose descriptors, threads and processor time must be
// its own. The end of its input asks it to stop; the destructor waits for it.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

class CLineProcess {
public:
    // Starts the program (a path) with the arguments; argv[0] is name.
    CLineProcess(const std::string& program, const std::string& name, const std::vector<std::string>& arguments)
    {
        int toChild[2];
        int fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0)
            return;
        if (pipe2(fromChild, O_CLOEXEC) != 0) {
            close(toChild[0]);
            close(toChild[1]);
            return;
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(name.c_str()));
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(toChild[0], STDIN_FILENO);
            dup2(fromChild[1], STDOUT_FILENO);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        m_in = fdopen(toChild[1], "w");
        m_out = fdopen(fromChild[0], "r");
    }
    CLineProcess(const CLineProcess&) = delete;
    CLineProcess& operator=(const CLineProcess&) = delete;
    ~CLineProcess() { Finish(); }

    // Sends the command and returns the answer; empty once the program has gone.
    std::string Ask(const std::string& command)
    {
        if (m_in == nullptr)
            return {};
        fprintf(m_in, "%s\n", command.c_str());
        fflush(m_in);
        return ReadLine();
    }
    // The next line the program writes, without its end; empty once it has gone.
    std::string ReadLine()
    {
        char line[256] = {};
        if (m_out == nullptr || fgets(line, sizeof line, m_out) == nullptr)
            return {};
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }
    // Closes the program's input and waits for it: its wait status, or -1 when it never
    // ran or was waited for already.
    int Finish()
    {
        if (m_in != nullptr)
            fclose(m_in);
        if (m_out != nullptr)
            fclose(m_out);
        m_in = m_out = nullptr;
        int status = -1;
        if (m_pid > 0 && waitpid(m_pid, &status, 0) != m_pid)
            status = -1;
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
};
