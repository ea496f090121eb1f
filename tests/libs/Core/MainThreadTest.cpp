#include "Core/MainThread.h"

#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Records the thread it is destroyed on.
struct Witness {
    std::atomic<std::thread::id>* destroyedOn;
    ~Witness() { destroyedOn->store(std::this_thread::get_id()); }
};

} // namespace

TEST(PostToMain, WhatAPostedFunctionCapturedIsDestroyedOnTheMainThread)
{
    // A worker hands the main thread the last reference to an object the
    // main thread owns. The main thread, waiting for events, runs the
    // function while the worker is still posting it; the capture must not
    // then end with the poster.
    const std::thread::id mainThread = std::this_thread::get_id();
    for (int round = 0; round < 300; ++round) {
        std::atomic<std::thread::id> destroyedOn;
        std::atomic<bool> ran = false;
        std::thread worker([&] {
            auto witness = std::make_shared<Witness>(&destroyedOn);
            Core::postToMain([witness = std::move(witness), &ran] { ran = true; });
        });
        ASSERT_TRUE(TestSupport::waitUntil([&] { return ran.load() && destroyedOn.load() != std::thread::id(); }))
            << "round " << round;
        worker.join();
        ASSERT_EQ(destroyedOn.load(), mainThread) << "round " << round;
    }
}
