#pragma once
// The messages that wait for the broker: bounded, the oldest dropped first, so an outage of
// any length costs a fixed amount of memory and the newest samples are the ones kept.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

class TMessageQueue {
 public:
  explicit TMessageQueue(std::size_t capacity) : FCapacity(capacity < 1 ? 1 : capacity) {}

  // Returns true when the oldest message had to go to make room.
  bool Push(std::string message) {
    bool dropped = false;
    if (FMessages.size() >= FCapacity) {
      FMessages.pop_front();
      ++FDropped;
      dropped = true;
    }
    FMessages.push_back(std::move(message));
    return dropped;
  }
  bool Empty() const { return FMessages.empty(); }
  std::size_t Size() const { return FMessages.size(); }
  std::size_t Capacity() const { return FCapacity; }
  const std::string& Front() const { return FMessages.front(); }
  void PopFront() { FMessages.pop_front(); }
  // How many were dropped since the queue was made.
  std::uint64_t Dropped() const { return FDropped; }

 private:
  std::size_t FCapacity;
  std::deque<std::string> FMessages;
  std::uint64_t FDropped = 0;
};
