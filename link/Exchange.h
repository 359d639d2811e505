// One exchange with the pedal at a time. While a reply is awaited, or a firmware upgrade
// runs, handlers that would send are held off and the windows disable their sending controls.
#pragma once

#include <functional>

class ExchangeScope {
 public:
  // holdWrites: also hold off the messages that get no reply (parameter writes and the like).
  explicit ExchangeScope(bool holdWrites = false);
  ~ExchangeScope();
  ExchangeScope(const ExchangeScope&) = delete;
  ExchangeScope& operator=(const ExchangeScope&) = delete;

 private:
  bool holdWrites_;
};

// A reply is being awaited or read, or an upgrade runs: no new exchange may start.
bool exchange_running();
// An exchange that holds off every other message is running.
bool writes_held();

// Listeners hear true when the first scope opens and false when the last one closes.
// The returned id removes the listener again.
int add_exchange_listener(std::function<void(bool running)> listener);
void remove_exchange_listener(int id);
