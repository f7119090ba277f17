#include "components/dialogs/Terminal.h"

#include "components/dialogs/InputMode.h"
#include "platform/system/CodePage.h"
#include "platform/system/ErrorCodes.h"
#include "platform/system/Lasting.h"
#include "qvcom/qvCOMException.h"

#include <array>
#include <climits>

#include <fcntl.h>
#include <unistd.h>

using platform::TextView;

namespace dialogs {
namespace {

// The longest line that a terminal delivers.
constexpr size_t kMaxLineSize = 4096;

// Control characters, and those that turn the direction of writing and so could show digits in another order.
constexpr std::pair<char16_t, char16_t> kUnprintable[] = {{0x0000, 0x001F}, {0x007F, 0x009F}, {0x061C, 0x061C},
                                                          {0x200E, 0x200F}, {0x2028, 0x202E}, {0x2066, 0x2069}};

std::u16string Printable(TextView text)
{
    std::u16string printable;
    for (const char16_t c : text) {
        if (c == u'\n')
            printable += u"\n    ";
        else if (c == u'\t')
            printable += u' ';
        else if (std::ranges::none_of(kUnprintable, [c](auto range) { return c >= range.first && c <= range.second; }))
            printable += c;
    }
    return printable;
}

// The prompt goes where the answer comes from, since standard output may be a file.
platform::Descriptor OpenForBothDirections()
{
    if ((fcntl(STDIN_FILENO, F_GETFL) & O_ACCMODE) == O_RDWR)
        return platform::Descriptor(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
    std::array<char, PATH_MAX> name{};
    if (ttyname_r(STDIN_FILENO, name.data(), name.size()) != 0)
        return platform::Descriptor();
    return platform::Descriptor(open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
}

bool IsInBackground()
{
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground > 0 && foreground != getpgrp();
}

std::mutex& TurnMutex()
{
    static platform::Lasting<std::mutex> mutex;
    return *mutex;
}

Secret ReadLine(int device)
{
    std::array<char, kMaxLineSize> bytes{};
    const ssize_t count = read(device, bytes.data(), bytes.size());
    std::string_view line(bytes.data(), count > 0 ? static_cast<size_t>(count) : 0);
    // Without its line break, the line was cut off by the end of input.
    line = line.substr(0, line.ends_with('\n') ? line.size() - 1 : 0);
    std::u16string text = platform::FromUtf8(line);
    Secret secret(text);
    explicit_bzero(bytes.data(), bytes.size());
    explicit_bzero(text.data(), text.size() * sizeof(char16_t));
    return secret;
}

} // namespace

std::optional<Terminal> Terminal::Open()
{
    if (!isatty(STDIN_FILENO) || IsInBackground())
        return std::nullopt;
    platform::Descriptor device = OpenForBothDirections();
    return device ? std::optional(Terminal(std::move(device))) : std::nullopt;
}

Terminal::Terminal(platform::Descriptor device) : m_device(std::move(device)), m_turn(TurnMutex()) {}

void Terminal::Show(TextView label, TextView value) const
{
    if (const auto text = platform::Trimmed<char16_t>(value); !text.empty())
        Write(std::u16string(label) + u": " + Printable(text) + u'\n');
}

Secret Terminal::Ask(TextView prompt, Echo echo) const
{
    const InputMode mode(m_device.Get(), echo == Echo::On);
    Write(std::u16string(prompt) + u": ");
    return mode.WaitForLine() ? ReadLine(m_device.Get()) : Secret();
}

void Terminal::Write(TextView text) const
{
    const std::string bytes = platform::ToUtf8(text);
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t count = write(m_device.Get(), bytes.data() + done, bytes.size() - done);
        // Nobody may confirm an order of which a part was not shown.
        if (count < 0 && errno != EINTR)
            throw qvCOM::Exception(platform::ResultFromErrno(errno));
        done += count > 0 ? static_cast<size_t>(count) : 0;
    }
}

} // namespace dialogs
