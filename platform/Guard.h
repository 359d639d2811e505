// The default error report: an error that escapes an event handler ends that handler
// and is shown as a modal message with the error's text. Errors never cross the event loop.
#pragma once

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>

// The error type the system raises for its own refusals and failures.
class EditorError : public std::runtime_error {
 public:
  explicit EditorError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

void report_default_error(const QString& text);

// Runs one handler; an escaping error becomes the default error report.
void run_guarded(const std::function<void()>& handler);

namespace guard_detail {
// Keeps the argument-less call dependent, so compilers check it only where it is chosen.
template <typename Handler, typename... Args>
void call_without_arguments(Handler& handler, Args&&...) {
  handler();
}
}  // namespace guard_detail

// Connects a signal to a handler through the guard. The handler may take the signal's
// arguments or fewer, as with any Qt functor connection.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection connect_guarded(Sender* sender, Signal signal, QObject* context, Handler handler) {
  return QObject::connect(sender, signal, context, [handler = std::move(handler)](auto&&... args) {
    run_guarded([&] {
      if constexpr (std::is_invocable_v<Handler&, decltype(args)...>)
        handler(std::forward<decltype(args)>(args)...);
      else
        guard_detail::call_without_arguments(handler, args...);
    });
  });
}
