// The parts of an environment's state that need no JavaScript engine: the inbox, the bound on
// undelivered result bytes, and the gate a teardown waits at.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "boundary/inbox.hpp"
#include "boundary/result_budget.hpp"
#include "boundary/teardown_gate.hpp"

namespace tagsmith {
namespace {

using namespace std::chrono_literals;

// The link to the next node lives in the node itself and the inbox is handed plain pointers, so
// each test owns its nodes and allocates them all before the first push. Growing a vector of them
// later would move nodes that are still linked.
struct Node {
  int producer = 0;
  int sequence = 0;
  Node* next = nullptr;
};

using NodeInbox = Inbox<Node, &Node::next>;

// What a blocking call does on another thread: not finished while it should wait (a look after a
// moment, which can only miss a fault, never report one wrongly), finished once let go.
class Blocking {
 public:
  // The async policy forces a thread of its own. A deferred body would not start, and wait_for
  // would answer deferred, which fails both checks below.
  template <class F>
  explicit Blocking(F body) : done_(std::async(std::launch::async, std::move(body))) {}
  bool stillWaiting() { return done_.wait_for(20ms) == std::future_status::timeout; }
  // The 30 seconds bound only a failing run; the wait returns as soon as the body ends.
  bool finishes() { return done_.wait_for(30s) == std::future_status::ready; }

 private:
  // A future from std::async waits in its destructor until the body has ended. Tests therefore
  // declare a Blocking after the objects its body captures by reference, so that it is destroyed
  // before them.
  std::future<void> done_;
};

TEST(Inbox, GivesNodesOutInTheOrderTheyWerePushedAcrossCollections) {
  std::vector<Node> nodes(5);
  for (int i = 0; i < 5; ++i) nodes[i].sequence = i;
  NodeInbox inbox;
  EXPECT_TRUE(inbox.empty());
  EXPECT_EQ(inbox.pop(), nullptr);
  inbox.push(&nodes[0]);
  inbox.push(&nodes[1]);
  EXPECT_TRUE(inbox.empty()) << "a push waits for the next collection";
  inbox.collect();
  inbox.push(&nodes[2]);
  EXPECT_EQ(inbox.pop(), &nodes[0]);
  EXPECT_EQ(nodes[0].next, nullptr) << "a node given out is unlinked";
  // Node 1 is still collected and not yet given out when node 2 joins it, so a collection has to
  // append to the earlier one rather than replace it.
  inbox.collect();
  inbox.push(&nodes[3]);
  inbox.push(&nodes[4]);
  inbox.collect();
  std::vector<int> order;
  while (Node* node = inbox.pop()) order.push_back(node->sequence);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(inbox.empty());
}

TEST(Inbox, TakesWhatWasCollectedAsOneListAndStartsAfresh) {
  std::vector<Node> nodes(4);
  for (int i = 0; i < 4; ++i) nodes[i].sequence = i;
  NodeInbox inbox;
  inbox.push(&nodes[0]);
  inbox.collect();
  inbox.push(&nodes[1]);
  inbox.push(&nodes[2]);
  inbox.collect();
  std::vector<int> order;
  // The taken nodes stay linked to each other, unlike those from pop, so the walk follows next
  // itself.
  for (Node* node = inbox.takeCollected(); node != nullptr; node = node->next)
    order.push_back(node->sequence);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(inbox.empty());
  // A push after the take shows that the inbox kept no link into the list it gave away.
  inbox.push(&nodes[3]);
  inbox.collect();
  EXPECT_EQ(inbox.pop(), &nodes[3]);
  EXPECT_EQ(inbox.pop(), nullptr);
}

// Workers push while the JavaScript thread takes: nothing is lost, and each worker's nodes come
// out in the order it pushed them.
TEST(Inbox, KeepsEveryNodeAndEachProducersOrderUnderConcurrentPushes) {
  constexpr int kProducers = 4;
  constexpr int kEach = 5000;
  std::vector<std::unique_ptr<Node[]>> nodes;
  // All arrays exist before any thread starts, so the outer vector does not change while the
  // workers index it.
  for (int p = 0; p < kProducers; ++p) nodes.push_back(std::make_unique<Node[]>(kEach));
  NodeInbox inbox;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        nodes[p][i].producer = p;
        nodes[p][i].sequence = i;
        // The fields are plain ints written before the push; the taking thread reads them without
        // a lock of its own, so the push has to publish them.
        inbox.push(&nodes[p][i]);
      }
    });
  }
  std::vector<int> nextOf(kProducers, 0);
  int taken = 0;
  bool inOrder = true;
  // A lost node would keep the count below 20000 for good; the deadline turns that endless loop
  // into a failed count.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (taken < kProducers * kEach && std::chrono::steady_clock::now() < deadline) {
    inbox.collect();
    while (Node* node = inbox.pop()) {
      // One mismatch makes the flag false for the rest of the run, even though the next line picks
      // the count up again from the node just seen.
      inOrder = inOrder && node->sequence == nextOf[node->producer];
      nextOf[node->producer] = node->sequence + 1;
      ++taken;
    }
  }
  for (auto& producer : producers) producer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(taken, kProducers * kEach);
}

TEST(ResultBudget, LetsAResultThroughWithoutWaitingOnlyWithinTheLimit) {
  struct Case {
    size_t queued;
    size_t bytes;
    bool waits;
  };
  // The limit is 100 bytes; the first result always gets through, however large.
  const Case cases[] = {
      {0, 1000, false}, {0, 100, false}, {60, 40, false}, {60, 41, true}, {100, 1, true},
  };
  for (const Case& c : cases) {
    ResultBudget budget(100);
    budget.queued(c.queued);
    bool askedToGiveUp = false;
    // The callback assigns and so returns true: it records that the budget was about to wait and
    // gives up at once, which keeps this single-threaded test from blocking.
    budget.waitForRoom(c.bytes, [&] { return askedToGiveUp = true; });
    EXPECT_EQ(askedToGiveUp, c.waits) << c.queued << " queued, " << c.bytes << " more";
  }
}

TEST(ResultBudget, AWaitingWorkerGoesOnOnceEnoughIsDelivered) {
  ResultBudget budget(100);
  budget.queued(80);
  budget.queued(10);
  Blocking waiter([&] { budget.waitForRoom(50, [] { return false; }); });
  EXPECT_TRUE(waiter.stillWaiting());
  // The queued bytes fall from 90 to 80, so the worker may be woken but has to check again and
  // keep waiting.
  budget.delivered(10);
  EXPECT_TRUE(waiter.stillWaiting()) << "80 + 50 bytes are still more than the limit";
  budget.delivered(80);
  EXPECT_TRUE(waiter.finishes());
  // Waiting for room does not itself count the 50 bytes; only queued() does.
  EXPECT_EQ(budget.queuedBytes(), 0u);
}

TEST(ResultBudget, AWaitingWorkerGivesUpWhenToldTo) {
  ResultBudget budget(100);
  budget.queued(100);
  std::atomic<bool> closing{false};
  Blocking waiter([&] { budget.waitForRoom(1, [&] { return closing.load(); }); });
  EXPECT_TRUE(waiter.stillWaiting());
  // The flag is set before the wake, because a worker woken first could still read false and go
  // back to waiting.
  closing = true;
  budget.wakeWaiters();
  EXPECT_TRUE(waiter.finishes());
  EXPECT_EQ(budget.queuedBytes(), 100u);
  // Giving up left the 100 bytes counted. Clearing drops them, so a result as large as the whole
  // limit now passes without asking the callback.
  budget.clear();
  bool waited = false;
  budget.waitForRoom(100, [&] { return waited = true; });
  EXPECT_FALSE(waited);
}

TEST(TeardownGate, GivesNoPassOnceClosing) {
  TeardownGate gate;
  EXPECT_FALSE(gate.closing());
  // These two passes are temporaries that end with their statements, so neither is held when the
  // teardown waits below.
  EXPECT_TRUE(gate.leaseBuffers());
  EXPECT_TRUE(gate.enterInbox());
  gate.beginClosing();
  EXPECT_TRUE(gate.closing());
  EXPECT_FALSE(gate.leaseBuffers());
  EXPECT_FALSE(gate.enterInbox());
  // The refused passes are not counted: nothing is left to wait for.
  Blocking teardown([&] { gate.waitForPasses(true); });
  EXPECT_TRUE(teardown.finishes());
}

// A pass that is moved is ended once, by its last holder.
TEST(TeardownGate, ATeardownWaitsForTheLastLeaseWhereverItWasMoved) {
  TeardownGate gate;
  TeardownGate::Pass first = gate.leaseBuffers();
  TeardownGate::Pass moved = std::move(first);
  TeardownGate::Pass second = gate.leaseBuffers();
  // After this move, first holds the second lease, and the other lease ends with the block on the
  // next line. If a moved-from pass ended its lease too, the count would reach zero early and the
  // teardown would not wait.
  first = std::move(second);
  { const TeardownGate::Pass last = std::move(moved); }
  gate.beginClosing();
  Blocking teardown([&] { gate.waitForPasses(true); });
  EXPECT_TRUE(teardown.stillWaiting());
  first = TeardownGate::Pass();
  EXPECT_TRUE(teardown.finishes());
}

TEST(TeardownGate, AChannelTeardownWaitsForQueuingWorkersButNotForLeases) {
  TeardownGate gate;
  // Held to the end of the test: the teardown below can finish only if false leaves leases out of
  // the wait.
  const TeardownGate::Pass lease = gate.leaseBuffers();
  // Kept behind a pointer so that reset can end the pass at a chosen moment while the teardown is
  // blocked.
  auto queuing = std::make_unique<TeardownGate::Pass>(gate.enterInbox());
  gate.beginClosing();
  Blocking teardown([&] { gate.waitForPasses(false); });
  EXPECT_TRUE(teardown.stillWaiting());
  queuing.reset();
  EXPECT_TRUE(teardown.finishes());
}

}  // namespace
}  // namespace tagsmith
