#pragma once
// The guard every event handler of ours runs in: an error the handler raises ends it and goes
// to the error display, so no exception ever unwinds through Qt's code.

#include <QString>
#include <exception>
#include <functional>

using TErrorDisplay = std::function<void(const QString& message)>;

template <typename THandler>
void RunGuarded(const TErrorDisplay& showError, THandler&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    if (showError) showError(QString::fromUtf8(error.what()));
  }
}
