// Bounded waits for thread tests: generous limits, so a loaded machine never fails them.
#pragma once

#include <chrono>
#include <thread>

// Polls the condition until it holds or the limit passes; returns the last result.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
