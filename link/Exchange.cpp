/*
 * Counts the open ExchangeScope objects and those that hold writes, and tells the registered
 * listeners when the count rises from zero and when it falls back to zero, so nested scopes report
 * a single run.
 */
#include "link/Exchange.h"

#include <map>

namespace {
int openScopes = 0;
int writeHolds = 0;
int nextListenerId = 1;

std::map<int, std::function<void(bool)>>& listeners() {
  static std::map<int, std::function<void(bool)>> all;
  return all;
}

void tell(bool running) {
  // A listener may remove itself while being told.
  const auto copy = listeners();
  // The loop runs over a copy, so erasing from the map does not disturb it; a listener added
  // meanwhile is first told on the next change.
  for (const auto& [id, listener] : copy) listener(running);
}
}  // namespace

ExchangeScope::ExchangeScope(bool holdWrites) : holdWrites_(holdWrites) {
  // Counted before listeners hear true, so writes_held already answers for this scope.
  if (holdWrites_) ++writeHolds;
  if (openScopes++ == 0) tell(true);
}

ExchangeScope::~ExchangeScope() {
  if (holdWrites_) --writeHolds;
  if (--openScopes == 0) tell(false);
}

bool exchange_running() { return openScopes > 0; }
bool writes_held() { return writeHolds > 0; }

int add_exchange_listener(std::function<void(bool running)> listener) {
  const int id = nextListenerId++;
  listeners()[id] = std::move(listener);
  return id;
}

void remove_exchange_listener(int id) { listeners().erase(id); }
