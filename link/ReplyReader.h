// Collects a reply that carries no length: wait for its first byte, read until the line
// goes quiet, purge. In firmware-upgrade mode only the first byte counts, as two hex digits.
#pragma once

#include <QByteArray>

// Dispatches events and polls the receive queue until a byte waits; false when the
// queue-status call fails. No time limit.
bool wait_for_reply();

QByteArray receive_reply();
