// A client of a Unix-domain stream socket with a deadline on every step: how the document tool
// hands its records to another program of the user without ever blocking past a time-out.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>

namespace platform {

using SteadyDeadline = std::chrono::steady_clock::time_point;

// True when a server listens at `path` and takes a connection (which is closed at once).
bool LocalSocketAccepts(const QString& path);

// Connects to the socket at `path`, writes all of `data`, then reads exactly `answerSize`
// bytes into `answer` (when given). Every step ends by `deadline`. False on any failure, a
// closed connection, a short answer or when the time runs out. Never raises; never raises
// SIGPIPE.
bool LocalSocketExchange(const QString& path, const QByteArray& data, int answerSize, SteadyDeadline deadline,
    QByteArray* answer = nullptr);

} // namespace platform
