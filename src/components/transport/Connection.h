// The way to one bank. Its methods block the thread of an operation and throw a Failure, after which it is given up.
#pragma once

#include "components/transport/Answer.h"
#include "components/transport/Operation.h"

#include <functional>

namespace transport {

struct Endpoint
{
    std::string address;
    std::string suffix;
};

struct Request
{
    std::string message;
    std::string headerLines;
};

struct Progress
{
    std::function<void(size_t sent, size_t total)> onSent;
    std::function<void(size_t received)> onReceived;
};

class Connection
{
public:
    virtual ~Connection() = default;

    virtual void Open(const Operation& operation) = 0;

    // Sends the message at most once, whatever happens: it may be a payment.
    virtual void Exchange(const Request& request, Answer& answer, const Operation& operation,
                          const Progress& progress) = 0;

    // Between two exchanges: waits until the bank ends the dialog by hanging up. False when the operation is stopped
    // first, and at once where a dialog does not depend on one connection. The next exchange may already have begun.
    virtual bool WaitUntilLost(const Operation& operation) const = 0;
};

inline constexpr const char* kClosedByBank = "Die Bank hat die Verbindung geschlossen.";

std::unique_ptr<Connection> NewTcpConnection(Endpoint endpoint);
std::unique_ptr<Connection> NewHttpConnection(Endpoint endpoint);

} // namespace transport
