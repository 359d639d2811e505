// Collects a reply that carries no length: wait for its first byte, read until the line
// goes quiet, purge. In firmware-upgrade mode only the first byte counts, as two hex digits.
// Every wait has a deadline and every reply a size bound, since the pedal is outside input.
#pragma once

#include <QByteArray>
#include <QString>

enum class ReplyWait { Arrived, TimedOut, Failed };

// How long a wait lasts, past the pause its caller made after sending; tests lower it.
extern int ReplyDeadlineMs;
// How long the reading of one reply may go on once its first byte came.
extern int ReplyReadLimitMs;
// The most bytes kept of one reply: several times the longest the pedal sends.
constexpr qsizetype ReplyLimitBytes = 16384;
// A reply of known length that pauses longer than this has ended: well above the
// bridge's 16 ms latency timer, which can hold back a packet's tail that long.
constexpr int ReplyQuietMs = 60;
// Between polls the wait sleeps on the event loop this long, so a waiting editor idles.
constexpr int ReplyPollMs = 4;
// Where arrivals wake the event loop the wait sleeps until an event comes, but polls at
// least this often all the same, in case a notification never comes (a port whose full
// buffer stopped its notifier).
constexpr int ReplyWakePollMs = 250;

// How the last wait ended.
extern ReplyWait LastReplyWait;

// Dispatches events and polls the receive queue until a byte waits (Arrived), timeoutMs
// pass (TimedOut, logged), the queue-status call fails (Failed, reported by the link) or the
// link is closed or lost (Failed).
// Only the sleeps for events count towards timeoutMs, each at most its length, not the
// editor's own work in the dispatches between them; a time-out follows a poll made after it.
// Marks an exchange as running for its duration.
ReplyWait wait_for_reply(int timeoutMs = ReplyDeadlineMs);

// Empty when the wait fails or times out; LastReplyWait tells which.
QByteArray receive_reply(int timeoutMs = ReplyDeadlineMs);

// Pedal text fit for a message or a label: cut to maxChars with "..." and the total
// length, bytes outside printable ASCII escaped.
QString quoted_pedal_text(const QByteArray& bytes, int maxChars = 80);
