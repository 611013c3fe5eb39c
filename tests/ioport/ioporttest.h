// Helpers of the IO-port tests: bounded runs, pseudo-terminals, loopback endpoints.
#pragma once

#include "tests/common/ptyline.h"

#include "Tool/IOPort/ioport.h"
#include "Tool/Socket/ovsocket.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace IoPortTest {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Runs a call on a thread of its own and waits for it up to the limit; a call that does
// not come back ends the program rather than hanging the run.
template <typename R>
R Bounded(std::function<R()> call, std::chrono::seconds limit = 20s, const char* what = "a call")
{
    std::packaged_task<R()> task(std::move(call));
    std::future<R> result = task.get_future();
    std::thread thread(std::move(task));
    if (result.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not come back: it hangs\n", what);
        std::abort();
    }
    thread.join();
    return result.get();
}

inline void Bounded(const std::function<void()>& call, std::chrono::seconds limit = 20s, const char* what = "a call")
{
    Bounded<int>(
        [&] {
            call();
            return 0;
        },
        limit, what);
}

// A call that blocks runs on a thread; after a moment wake() runs, and the call must come
// back within the limit.
template <typename R>
R FinishesAfterWake(std::function<R()> blocking, const std::function<void()>& wake,
                    std::chrono::seconds limit = 20s)
{
    std::packaged_task<R()> task(std::move(blocking));
    std::future<R> result = task.get_future();
    std::thread thread(std::move(task));
    std::this_thread::sleep_for(200ms);  // let it block; an earlier wake must work too
    Bounded([&] { wake(); }, limit, "the wake-up");
    if (result.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "a blocked call was not woken\n");
        std::abort();
    }
    thread.join();
    return result.get();
}

// Reads from a port until n bytes came or the bound passed.
inline std::string ReadPort(CIOPortI& port, size_t n, std::chrono::milliseconds bound = 10s)
{
    std::string data;
    const Clock::time_point end = Clock::now() + bound;
    char buffer[512];
    while (data.size() < n && Clock::now() < end) {
        const int count = port.Read(buffer, int(std::min(sizeof buffer, n - data.size())), 100);
        if (count < 0)
            break;
        data.append(buffer, size_t(count));
    }
    return data;
}

inline std::string AllByteValues()
{
    std::string bytes(256, '\0');
    for (int i = 0; i < 256; ++i)
        bytes[size_t(i)] = char(i);
    return bytes;
}

inline sockaddr_in Loopback(int port = 0)
{
    return LibSocket::MakeAddress("127.0.0.1", port);
}

inline int PortOf(const sockaddr_in& address)
{
    return ntohs(address.sin_port);
}

inline int PortOf(const LibSocket::CSocketIO& socket)
{
    sockaddr_in local{};
    EXPECT_TRUE(socket.GetLocalAddress(&local));
    return PortOf(local);
}

// A UDP port number nobody uses right now (taken by binding to port 0 and letting go).
inline int FreeUdpPort()
{
    LibSocket::OvUdpSocket socket;
    EXPECT_TRUE(socket.Bind(Loopback()));
    return PortOf(socket);
}

}  // namespace IoPortTest
