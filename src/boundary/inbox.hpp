#pragma once

#include <atomic>
#include <utility>

namespace tagsmith {

// A stack of intrusively linked nodes that any thread pushes onto without a lock and one thread
// takes whole.
template <class Node, Node* Node::*kNext>
class AtomicStack {
 public:
  void push(Node* node) {
    node->*kNext = top_.load(std::memory_order_relaxed);
    while (!top_.compare_exchange_weak(node->*kNext, node, std::memory_order_release,
                                       std::memory_order_relaxed)) {
    }
  }

  // Takes the whole stack, its nodes in the order they were pushed: the oldest, linked on to the
  // newest.
  std::pair<Node*, Node*> takeOldestFirst() {
    Node* const newest = top_.exchange(nullptr, std::memory_order_acquire);
    Node* oldest = nullptr;
    for (Node* node = newest; node != nullptr;)
      oldest = std::exchange(node, std::exchange(node->*kNext, oldest));
    return {oldest, newest};
  }

 private:
  std::atomic<Node*> top_{nullptr};
};

// Nodes that any thread pushes and one thread takes out one at a time, in the order they were
// pushed. The taking thread collects what has been pushed behind what it collected before, so a
// node pushed while the taker works through a collection waits for the next one.
template <class Node, Node* Node::*kNext>
class Inbox {
 public:
  // Any thread.
  void push(Node* node) { arrived_.push(node); }

  // The taking thread from here on.
  void collect() {
    const auto [oldest, newest] = arrived_.takeOldestFirst();
    if (oldest == nullptr) return;
    if (last_ == nullptr) {
      first_ = oldest;
    } else {
      last_->*kNext = oldest;
    }
    last_ = newest;
  }

  bool empty() const { return first_ == nullptr; }

  // The oldest node collected, unlinked; null when none is.
  Node* pop() {
    Node* const first = first_;
    if (first == nullptr) return nullptr;
    first_ = std::exchange(first->*kNext, nullptr);
    if (first_ == nullptr) last_ = nullptr;
    return first;
  }

  // Every node collected, oldest first and linked as they were.
  Node* takeCollected() {
    last_ = nullptr;
    return std::exchange(first_, nullptr);
  }

 private:
  AtomicStack<Node, kNext> arrived_;
  Node* first_ = nullptr;
  Node* last_ = nullptr;
};

}  // namespace tagsmith
