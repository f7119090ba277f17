// The user's terminal, for as long as one question takes. Threads take turns at it.
#pragma once

#include "components/Secret.h"
#include "platform/system/File.h"

#include <mutex>

namespace dialogs {

enum class Echo
{
    On,
    Off
};

class Terminal
{
public:
    // Nothing unless standard input is a terminal and this process is in its foreground. A service, a test or a
    // program in a pipe must not wait for someone who is not there.
    static std::optional<Terminal> Open();

    // The value may come from the bank: its control characters are dropped, and its further lines are indented so that
    // none can pass for a prompt. An empty value shows nothing.
    void Show(platform::TextView label, platform::TextView value) const;

    // One line, without what was typed ahead of the prompt. Empty after the end of input or a signal.
    Secret Ask(platform::TextView prompt, Echo echo) const;

private:
    explicit Terminal(platform::Descriptor device);

    void Write(platform::TextView text) const;

    platform::Descriptor m_device;
    std::unique_lock<std::mutex> m_turn;
};

} // namespace dialogs
