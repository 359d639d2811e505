// The parameter request, the reply's decoding, and applying the reply to the parameter window.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The request for the current parameter count as hex text: 02 and the count as one byte.
QString parameter_request_text();
// The numbers a complete reply holds for the current effect: 4 per parameter and 288 more.
std::size_t parameter_reply_numbers();

// The reply's CR-ended fields: each of 1 to 3 digits gives its number mod 256; any other
// field (empty, longer, or not digits) counts as malformed. Bytes after the last CR are ignored.
struct DecodedParameterReply {
  std::vector<std::uint8_t> numbers;
  std::size_t malformed = 0;
};
DecodedParameterReply decode_parameter_reply(const QByteArray& reply);

// How long the request pauses after sending, before its reply is awaited.
constexpr int RequestPauseMs = 200;

// One request, applied when its reply is complete; false when no reply was applied.
// With withinMs the reply must begin within that one deadline, counted from the start:
// sending, pause and wait together. A reply that has begun is read to its end within the
// limits that every reply has.
bool request_parameters(std::optional<int> withinMs = std::nullopt);
// The reply's bytes, read until it holds every number the request asks for or the line
// goes quiet; nothing when the wait fails or times out. The deadline bounds only the wait.
std::optional<QByteArray> receive_parameter_reply(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
// Logs the count of numbers; a complete, well-formed reply replaces ReplyBytes and gives
// true, anything else is refused (logged and shown) and leaves ReplyBytes as it was.
bool parse_parameter_reply(const QByteArray& reply);
void ApplyParameterValues();
void ApplyAssignments();
void ApplyReverseFlags();
void ApplyMinMax();
