// Sets a terminal up for reading one line, and puts it back on every way out: by return, by exception, by exit, and
// by a signal that ends or stops the process. There is at most one at a time.
#pragma once

namespace dialogs {

class InputMode
{
public:
    InputMode(int device, bool echo);
    InputMode(const InputMode&) = delete;
    InputMode& operator=(const InputMode&) = delete;
    ~InputMode();

    // False when the process has lived through one of the signals, since the echo is then back on.
    bool WaitForLine() const;

private:
    int m_device;
};

} // namespace dialogs
