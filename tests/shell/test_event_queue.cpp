#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "shell/EventQueue.h"

using namespace qorv;
using namespace std::chrono_literals;

TEST(tiEvents, WorkerHandlesEventsInOrder) {
  tiEvents q;
  std::mutex m;
  std::vector<std::string> seen;
  std::atomic<int> count{0};
  q.OnEvent = [&](const IEvent& e) {
    std::lock_guard l(m);
    seen.push_back(e->Text());
    ++count;
  };
  for (const char* t : {"a", "b", "c"}) q.NewEvent(t);
  for (int i = 0; i < 200 && count < 3; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(tiEvents, GroupingDropsRepeatsWhileTheWorkerIsBusy) {
  tiEvents q;
  std::atomic<bool> release{false};
  std::atomic<int> handled{0};
  q.OnEvent = [&](const IEvent& e) {
    if (e->Text() == "block")
      while (!release) std::this_thread::sleep_for(1ms);
    ++handled;
  };
  q.NewEvent("block");
  std::this_thread::sleep_for(20ms);
  for (int i = 0; i < 10; ++i) q.NewEvent("same", {}, tiEvent::Groups::tigAll);
  EXPECT_EQ(q.Pending(), 1u);
  q.NewEvent(7, {}, tiEvent::Groups::tigLast);
  q.NewEvent(7, {}, tiEvent::Groups::tigLast);
  q.NewEvent("same");
  EXPECT_EQ(q.Pending(), 3u);
  release = true;
  for (int i = 0; i < 200 && handled < 4; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(handled, 4);
}

TEST(tiEvents, ExceptionsReachOnErrorAndIdleIsCalled) {
  tiEvents q;
  std::atomic<int> errors{0}, idles{0};
  std::string message;
  q.OnEvent = [](const IEvent&) { throw std::runtime_error("handler failed"); };
  q.OnError = [&](const IEvent& e) {
    message = e->ToString();
    ++errors;
  };
  q.IdleTime = 10;
  q.OnIdle = [&](const IEvent&) { ++idles; };
  q.NewEvent("x");
  for (int i = 0; i < 200 && (errors < 1 || idles < 2); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(message, "handler failed");
  EXPECT_GE(idles, 2);
  q.FreeForce();
  q.NewEvent("after");
  EXPECT_EQ(q.Pending(), 0u);
}
