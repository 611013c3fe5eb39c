// Parked tasks: many more tasks than workers, each waiting, on no worker, for its socket,
// its queue, its time-out or a stop.
#include "Tool/TaskPool/taskthreadpool.h"

#include "tests/thread/waituntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kWorkers = 4;
constexpr int kTasksPerKind = 24;  // of four kinds: 96 tasks on 4 workers

// Counts how many steps of all owners run at once.
struct Concurrency {
    std::atomic<int> m_now{0};
    std::atomic<int> m_most{0};
};

// An owner whose step the test chooses; its task is declared last, so that it stops first.
class Owner {
public:
    using Step = std::function<void(Owner&)>;

    Owner(Concurrency& concurrency, Step step) : m_concurrency(concurrency), m_step(std::move(step)) {}

    bool DoStep()
    {
        const int now = ++m_concurrency.m_now;
        int most = m_concurrency.m_most;
        while (now > most && !m_concurrency.m_most.compare_exchange_weak(most, now)) {
        }
        ++m_steps;
        m_step(*this);
        --m_concurrency.m_now;
        return true;
    }

    Concurrency& m_concurrency;
    std::atomic<int> m_steps{0};
    std::atomic<int> m_done{0};

private:
    Step m_step;

public:
    CTaskThread m_task;
};

// A connected pair of non-blocking local stream sockets.
struct SocketPair {
    SocketPair()
    {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_fd), 0);
    }
    ~SocketPair()
    {
        close(m_fd[0]);
        close(m_fd[1]);
    }
    int m_fd[2] = {-1, -1};
};

// A queue a producer fills and then wakes the consuming task.
struct Mailbox {
    void Put(int value, CTaskThread& consumer)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_items.push_back(value);
        }
        consumer.Wake();
    }
    bool Take(int& value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_items.empty())
            return false;
        value = m_items.front();
        m_items.pop_front();
        return true;
    }
    std::mutex m_mutex;
    std::deque<int> m_items;
};

TEST(TaskPark, ParkedTasksWakeBySocketQueueTimerAndStopOnFourWorkers)
{
    CTaskThreadPool pool(kWorkers);
    Concurrency concurrency;
    std::vector<std::unique_ptr<SocketPair>> readerSockets;
    std::vector<std::unique_ptr<SocketPair>> writerSockets;
    std::vector<std::unique_ptr<Mailbox>> mailboxes;
    std::vector<std::unique_ptr<Owner>> readers;
    std::vector<std::unique_ptr<Owner>> writers;
    std::vector<std::unique_ptr<Owner>> consumers;
    std::vector<std::unique_ptr<Owner>> sleepers;

    // Readers count the octets of their socket and park until more come.
    for (int i = 0; i < kTasksPerKind; ++i) {
        readerSockets.push_back(std::make_unique<SocketPair>());
        const int fd = readerSockets.back()->m_fd[0];
        readers.push_back(std::make_unique<Owner>(concurrency, [fd](Owner& owner) {
            char octets[64];
            const ssize_t n = recv(fd, octets, sizeof octets, 0);
            if (n > 0)
                owner.m_done += int(n);
            else
                owner.m_task.Park(-1, fd, EPOLLIN);
        }));
    }
    // Writers fill their socket, then park while a write is pending until it has room.
    constexpr int kWriteOctets = 1 << 20;
    for (int i = 0; i < kTasksPerKind; ++i) {
        writerSockets.push_back(std::make_unique<SocketPair>());
        const int fd = writerSockets.back()->m_fd[0];
        writers.push_back(std::make_unique<Owner>(concurrency, [fd](Owner& owner) {
            static const std::vector<char> block(4096, 'x');
            const int left = kWriteOctets - owner.m_done;
            if (left == 0) {
                owner.m_task.Park(-1);
                return;
            }
            const ssize_t n = send(fd, block.data(), std::min<size_t>(block.size(), size_t(left)), MSG_NOSIGNAL);
            if (n > 0)
                owner.m_done += int(n);
            else
                owner.m_task.Park(-1, fd, EPOLLOUT);
        }));
    }
    // Consumers empty their mailbox and park until a producer wakes them.
    for (int i = 0; i < kTasksPerKind; ++i) {
        mailboxes.push_back(std::make_unique<Mailbox>());
        Mailbox* mailbox = mailboxes.back().get();
        consumers.push_back(std::make_unique<Owner>(concurrency, [mailbox](Owner& owner) {
            int value = 0;
            if (mailbox->Take(value))
                owner.m_done += value;
            else
                owner.m_task.Park(-1);
        }));
    }
    // Sleepers run once every 20 ms; a wake does not shorten a pause.
    for (int i = 0; i < kTasksPerKind; ++i) {
        sleepers.push_back(std::make_unique<Owner>(concurrency, [i](Owner& owner) {
            ++owner.m_done;
            if (i % 2 == 0)
                owner.m_task.Park(20);
            else
                owner.m_task.Pause(20);
        }));
    }
    for (auto* group : {&readers, &writers, &consumers, &sleepers}) {
        for (const std::unique_ptr<Owner>& owner : *group)
            ASSERT_TRUE(owner->m_task.Start(owner.get(), &Owner::DoStep, &pool));
    }

    // Every task with nothing to do is parked and holds no worker; the sleepers come and go.
    ASSERT_TRUE(WaitUntil([&] { return pool.GetParkedCount() >= size_t(3 * kTasksPerKind); }));
    const auto stepsOf = [](const std::vector<std::unique_ptr<Owner>>& group) {
        int steps = 0;
        for (const std::unique_ptr<Owner>& owner : group)
            steps += owner->m_steps;
        return steps;
    };
    const int readerSteps = stepsOf(readers);
    const int consumerSteps = stepsOf(consumers);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(stepsOf(readers), readerSteps) << "a parked reader ran without octets";
    EXPECT_EQ(stepsOf(consumers), consumerSteps) << "a parked consumer ran without a wake";

    // Producers on threads of their own: every item reaches its consumer, none is lost to
    // a wake that came while the consumer was still in the step that parks.
    constexpr int kItems = 2000;
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&, p] {
            for (int item = 0; item < kItems; ++item) {
                const size_t i = size_t(item * 4 + p) % consumers.size();
                mailboxes[i]->Put(1, consumers[i]->m_task);
            }
        });
    }
    // Octets for the readers, in pieces; the writers' peers drain what they wrote.
    constexpr int kReadOctets = 300;
    std::thread feeder([&] {
        for (int round = 0; round < kReadOctets / 10; ++round) {
            for (const std::unique_ptr<SocketPair>& pair : readerSockets)
                EXPECT_EQ(send(pair->m_fd[1], "0123456789", 10, MSG_NOSIGNAL), 10);
            std::this_thread::sleep_for(1ms);
        }
    });
    std::thread drainer([&] {
        std::vector<char> sink(1 << 16);
        int drained = 0;
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (drained < kWriteOctets * kTasksPerKind && std::chrono::steady_clock::now() < end) {
            for (const std::unique_ptr<SocketPair>& pair : writerSockets) {
                const ssize_t n = recv(pair->m_fd[1], sink.data(), sink.size(), 0);
                if (n > 0)
                    drained += int(n);
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    for (std::thread& producer : producers)
        producer.join();
    feeder.join();
    drainer.join();

    for (const std::unique_ptr<Owner>& reader : readers)
        EXPECT_TRUE(WaitUntil([&] { return reader->m_done == kReadOctets; })) << reader->m_done;
    for (const std::unique_ptr<Owner>& writer : writers)
        EXPECT_TRUE(WaitUntil([&] { return writer->m_done == kWriteOctets; })) << writer->m_done;
    const auto consumed = [&] {
        int total = 0;
        for (const std::unique_ptr<Owner>& consumer : consumers)
            total += consumer->m_done;
        return total;
    };
    EXPECT_TRUE(WaitUntil([&] { return consumed() == 4 * kItems; })) << consumed();
    // The sleepers ran on their timers alone: about every 20 ms, and not in a spin.
    for (const std::unique_ptr<Owner>& sleeper : sleepers) {
        EXPECT_GT(sleeper->m_done, 2);
        EXPECT_LT(sleeper->m_steps, 100000);
    }
    EXPECT_LE(concurrency.m_most, int(kWorkers));
    EXPECT_LE(pool.GetWorkerCount(), size_t(kWorkers));

    // A stop ends every kind of parking at once, and no step runs after it.
    for (auto* group : {&readers, &writers, &consumers, &sleepers}) {
        for (const std::unique_ptr<Owner>& owner : *group) {
            EXPECT_TRUE(owner->m_task.Stop());
            const int steps = owner->m_steps;
            owner->m_task.Wake();
            EXPECT_EQ(owner->m_steps, steps);
        }
    }
    EXPECT_EQ(pool.GetParkedCount(), 0u);
    // Octets for a stopped reader wake nothing.
    EXPECT_EQ(send(readerSockets[0]->m_fd[1], "x", 1, MSG_NOSIGNAL), 1);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(readers[0]->m_done, kReadOctets);
}

TEST(TaskPark, AWakeDuringTheStepThatParksRunsTheTaskAgainAtOnce)
{
    CTaskThreadPool pool(kWorkers);
    Concurrency concurrency;
    std::atomic<bool> wakeInStep{true};
    Owner owner(concurrency, [&](Owner& self) {
        self.m_task.Park(-1);
        // The producer's wake comes after the check for work and before the step returns.
        if (wakeInStep.exchange(false))
            self.m_task.Wake();
    });
    ASSERT_TRUE(owner.m_task.Start(&owner, &Owner::DoStep, &pool));
    ASSERT_TRUE(WaitUntil([&] { return owner.m_steps == 2 && pool.GetParkedCount() == 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(owner.m_steps, 2);
    owner.m_task.Wake();
    ASSERT_TRUE(WaitUntil([&] { return owner.m_steps == 3; }));
    EXPECT_TRUE(owner.m_task.Stop());
}

// A descriptor stays in the poller's set between parks. One closed while registered (its
// file gone, or kept open by a duplicate, so the set still holds it) and a new one under
// the same number: the new one wakes its reader, the old file wakes nobody.
TEST(TaskPark, ADescriptorNumberReusedAfterACloseWakesItsNewReaderOnly)
{
    struct Case {
        const char* m_name;
        bool m_sameTask;        // the new descriptor's reader is the one that held the old
        bool m_oldFileKeptOpen;
    };
    const Case cases[] = {
        {"same task, old file gone", true, false},
        {"same task, old file kept open", true, true},
        {"another task, old file gone", false, false},
        {"another task, old file kept open", false, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.m_name);
        CTaskThreadPool pool(kWorkers);
        Concurrency concurrency;
        // A reader of the descriptor in `fd`; with -1 it waits for a wake alone.
        const auto reader = [](std::atomic<int>& fd) {
            return [&fd](Owner& owner) {
                const int descriptor = fd;
                char octets[64];
                const ssize_t n = descriptor < 0 ? -1 : recv(descriptor, octets, sizeof octets, 0);
                if (n > 0)
                    owner.m_done += int(n);
                else
                    owner.m_task.Park(-1, descriptor, EPOLLIN);
            };
        };
        std::atomic<int> fdFirst{-1};
        std::atomic<int> fdSecond{-1};
        Owner first(concurrency, reader(fdFirst));
        Owner second(concurrency, reader(fdSecond));

        // The first reader parks on the old descriptor, then leaves it for a wake alone
        // while its registration stays armed.
        auto old = std::make_unique<SocketPair>();
        const int number = old->m_fd[0];
        fdFirst = number;
        ASSERT_TRUE(first.m_task.Start(&first, &Owner::DoStep, &pool));
        ASSERT_TRUE(WaitUntil([&] { return pool.GetParkedCount() == 1; }));
        fdFirst = -1;
        const int before = first.m_steps;
        first.m_task.Wake();
        ASSERT_TRUE(WaitUntil([&] { return first.m_steps == before + 1 && pool.GetParkedCount() == 1; }));

        // The old descriptor is closed and its number taken by a new socket at once.
        const int keep = test.m_oldFileKeptOpen ? dup(number) : -1;
        const int oldPeer = old->m_fd[1];
        SocketPair fresh;
        ASSERT_EQ(dup2(fresh.m_fd[0], number), number);
        close(fresh.m_fd[0]);
        fresh.m_fd[0] = number;

        Owner& reuser = test.m_sameTask ? first : second;
        (test.m_sameTask ? fdFirst : fdSecond) = number;
        if (test.m_sameTask)
            first.m_task.Wake();
        else
            ASSERT_TRUE(second.m_task.Start(&second, &Owner::DoStep, &pool));
        ASSERT_TRUE(WaitUntil([&] { return reuser.m_steps > 0 && pool.GetParkedCount() == (test.m_sameTask ? 1u : 2u); }));
        const int parkedSteps = reuser.m_steps;
        if (keep >= 0) {
            // The old file becomes readable under the number it was registered with.
            EXPECT_EQ(send(oldPeer, "o", 1, MSG_NOSIGNAL), 1);
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(reuser.m_steps, parkedSteps) << "the old file woke the new descriptor's reader";
            EXPECT_EQ(first.m_done + second.m_done, 0);
        }
        EXPECT_EQ(send(fresh.m_fd[1], "new", 3, MSG_NOSIGNAL), 3);
        EXPECT_TRUE(WaitUntil([&] { return reuser.m_done == 3; })) << reuser.m_done;

        second.m_task.Stop();
        first.m_task.Stop();
        EXPECT_EQ(pool.GetParkedCount(), 0u);
        if (keep >= 0)
            close(keep);
        old->m_fd[0] = -1;  // closed above; its number is the fresh pair's now
        old.reset();
    }
}

// A task woken from a step is left to that step's worker; a step that then waits for what
// it woke, or goes on for long, must not keep the woken tasks from running elsewhere.
TEST(TaskPark, TasksWokenByAStepThatThenWaitsForThemRunOnOtherWorkers)
{
    for (const int woken : {1, 3}) {
        SCOPED_TRACE(woken);
        CTaskThreadPool pool(kWorkers, 20);
        Concurrency concurrency;
        std::vector<std::unique_ptr<Owner>> sleepers;
        for (int i = 0; i < woken; ++i)
            sleepers.push_back(std::make_unique<Owner>(concurrency, [](Owner& owner) {
                ++owner.m_done;
                owner.m_task.Park(-1);
            }));
        const auto ran = [&] {
            int count = 0;
            for (const std::unique_ptr<Owner>& sleeper : sleepers)
                count += sleeper->m_done == 2 ? 1 : 0;
            return count;
        };
        for (const std::unique_ptr<Owner>& sleeper : sleepers)
            ASSERT_TRUE(sleeper->m_task.Start(sleeper.get(), &Owner::DoStep, &pool));
        ASSERT_TRUE(WaitUntil([&] { return pool.GetParkedCount() == size_t(woken); }));
        // No idle worker left that could find them by chance: the waker's is the only one.
        ASSERT_TRUE(WaitUntil([&] { return pool.GetWorkerCount() == 0; }));

        std::atomic<int> ranWhileWaiting{-1};
        Owner waker(concurrency, [&](Owner& owner) {
            if (owner.m_steps == 1) {
                for (const std::unique_ptr<Owner>& sleeper : sleepers)
                    sleeper->m_task.Wake();
                WaitUntil([&] { return ran() == woken; }, 10s);
                ranWhileWaiting = ran();
            }
            owner.m_task.Park(-1);
        });
        ASSERT_TRUE(waker.m_task.Start(&waker, &Owner::DoStep, &pool));
        ASSERT_TRUE(WaitUntil([&] { return waker.m_steps == 1 && pool.GetParkedCount() == size_t(woken) + 1; }));
        EXPECT_EQ(ranWhileWaiting, woken) << "woken tasks that ran while the step that woke them waited";
        waker.m_task.Stop();
    }
}

// Entries of a folder of /proc/self: one per thread of the process in "task".
size_t CountEntries(const char* folder)
{
    size_t count = 0;
    if (DIR* dir = opendir(folder)) {
        while (const dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.' ? 1 : 0;
        closedir(dir);
    }
    return count;
}

size_t CountMappings()
{
    std::ifstream maps("/proc/self/maps");
    size_t count = 0;
    for (std::string line; std::getline(maps, line);)
        ++count;
    return count;
}

// A task that parks for longer than a worker lingers: each wake finds no worker and starts
// one, while the one before has retired. However often that happens, the process keeps
// the same threads and mappings.
TEST(TaskPark, WorkersRetiringBetweenWakesAreJoinedSoThreadsAndMappingsStayFlat)
{
    constexpr int kWarmUp = 20;
    constexpr int kWakes = 300;
    CTaskThreadPool pool(kWorkers, 1);
    Concurrency concurrency;
    Owner owner(concurrency, [](Owner& self) { self.m_task.Park(-1); });
    ASSERT_TRUE(owner.m_task.Start(&owner, &Owner::DoStep, &pool));
    size_t threads = 0;
    size_t mappings = 0;
    // Each round begins with the task parked and its last worker retired.
    for (int step = 1; step <= kWakes + 1; ++step) {
        ASSERT_TRUE(WaitUntil([&] { return owner.m_steps == step && pool.GetParkedCount() == 1 && pool.GetWorkerCount() == 0; }))
            << "step " << step;
        if (step == kWarmUp) {
            threads = CountEntries("/proc/self/task");
            mappings = CountMappings();
        }
        if (step <= kWakes)
            owner.m_task.Wake();
    }
    // The last retired worker may be on its way out at either count.
    EXPECT_LE(pool.GetRetiredCount(), 1u);
    EXPECT_LE(CountEntries("/proc/self/task"), threads + 1);
    EXPECT_LE(CountMappings(), mappings + 8);
    EXPECT_TRUE(owner.m_task.Stop());
}

// Tasks the poller releases in one go each get a worker of their own, even while one idle
// worker is about: each step here waits for the other three.
TEST(TaskPark, TasksReleasedTogetherRunAtOnceThoughOneWorkerIsIdle)
{
    constexpr int kTasks = 4;
    CTaskThreadPool pool(8, 1);
    Concurrency concurrency;
    const int ready = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(ready, 0);
    std::atomic<int> arrived{0};
    std::vector<std::unique_ptr<Owner>> owners;
    for (int i = 0; i < kTasks; ++i)
        owners.push_back(std::make_unique<Owner>(concurrency, [&](Owner& self) {
            if (self.m_steps == 1) {
                self.m_task.Park(-1, ready, EPOLLIN);
                return;
            }
            if (self.m_steps == 2) {
                ++arrived;
                WaitUntil([&] { return arrived == kTasks; }, 10s);
                self.m_done = arrived.load();
            }
            self.m_task.Park(-1);
        }));
    for (const std::unique_ptr<Owner>& owner : owners)
        ASSERT_TRUE(owner->m_task.Start(owner.get(), &Owner::DoStep, &pool));
    ASSERT_TRUE(WaitUntil([&] { return pool.GetParkedCount() == size_t(kTasks) && pool.GetWorkerCount() == 0; }));

    // One worker, idle for as long as the test needs it.
    pool.SetWorkerLinger(60000);
    Owner primer(concurrency, [](Owner& self) { self.m_task.Park(-1); });
    ASSERT_TRUE(primer.m_task.Start(&primer, &Owner::DoStep, &pool));
    ASSERT_TRUE(WaitUntil([&] { return pool.GetIdleCount() == 1 && pool.GetWorkerCount() == 1; }));

    const uint64_t one = 1;
    ASSERT_EQ(write(ready, &one, sizeof one), ssize_t(sizeof one));
    ASSERT_TRUE(WaitUntil([&] {
        int done = 0;
        for (const std::unique_ptr<Owner>& owner : owners)
            done += owner->m_done != 0 ? 1 : 0;
        return done == kTasks;
    }, 60s));
    for (const std::unique_ptr<Owner>& owner : owners)
        EXPECT_EQ(owner->m_done, kTasks) << "a step found fewer of the others running beside it";
    EXPECT_EQ(concurrency.m_most, kTasks);
    primer.m_task.Stop();
    for (const std::unique_ptr<Owner>& owner : owners)
        owner->m_task.Stop();
    close(ready);
}

}  // namespace
