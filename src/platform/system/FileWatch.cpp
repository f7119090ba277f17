#include "platform/system/FileWatch.h"

#include "platform/system/File.h"

#include <atomic>
#include <cstring>
#include <optional>

#include <linux/io_uring.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {
namespace {

constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY |
                                   IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// After these the watch no longer stands where it should, or events were lost.
constexpr uint32_t kWatchEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW;

std::atomic<unsigned>& ForkCount()
{
    static std::atomic<unsigned> count = [] {
        pthread_atfork(nullptr, nullptr, [] { ForkCount().fetch_add(1, std::memory_order_relaxed); });
        return 0U;
    }();
    return count;
}

// A memory mapping of ours.
class Mapping
{
public:
    Mapping() = default;
    Mapping(int descriptor, size_t size, off_t offset)
        : m_address(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, descriptor, offset)),
          m_size(size)
    {}
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping()
    {
        if (IsMapped())
            munmap(m_address, m_size);
    }

    bool IsMapped() const { return m_address != MAP_FAILED; }

    template <class T>
    T* At(size_t offset) const
    {
        return reinterpret_cast<T*>(static_cast<char*>(m_address) + offset);
    }

private:
    void* m_address = MAP_FAILED;
    size_t m_size = 0;
};

// An io_uring with room for one request: a poll of one descriptor, whose completion shows in the shared rings.
class PollRing
{
public:
    // Null where the kernel offers no such ring.
    static std::unique_ptr<PollRing> Open()
    {
        io_uring_params parameters{};
        auto ring = std::make_unique<PollRing>(static_cast<int>(syscall(__NR_io_uring_setup, 1, &parameters)));
        if (ring->m_ring.Get() < 0 || (parameters.features & IORING_FEAT_SINGLE_MMAP) == 0)
            return nullptr;
        const io_sqring_offsets& sq = parameters.sq_off;
        const io_cqring_offsets& cq = parameters.cq_off;
        const size_t size = std::max(sq.array + parameters.sq_entries * sizeof(unsigned),
                                     cq.cqes + parameters.cq_entries * sizeof(io_uring_cqe));
        ring->m_rings.emplace(ring->m_ring.Get(), size, IORING_OFF_SQ_RING);
        ring->m_entries.emplace(ring->m_ring.Get(), parameters.sq_entries * sizeof(io_uring_sqe), IORING_OFF_SQES);
        if (!ring->m_rings->IsMapped() || !ring->m_entries->IsMapped())
            return nullptr;
        const Mapping& rings = *ring->m_rings;
        ring->m_sqTail = rings.At<unsigned>(sq.tail);
        ring->m_sqMask = *rings.At<unsigned>(sq.ring_mask);
        ring->m_sqArray = rings.At<unsigned>(sq.array);
        ring->m_cqHead = rings.At<unsigned>(cq.head);
        ring->m_cqTail = rings.At<unsigned>(cq.tail);
        ring->m_cqMask = *rings.At<unsigned>(cq.ring_mask);
        ring->m_completions = rings.At<io_uring_cqe>(cq.cqes);
        return ring;
    }

    explicit PollRing(int descriptor) : m_ring(descriptor) {}

    // The ring holds a reference of its own to the descriptor, so that the kernel closes it after the ring, in the
    // background. The last close of an inotify descriptor waits some milliseconds for the kernel's readers of marks,
    // which would otherwise delay the end of every process that used the registry.
    bool Keep(int descriptor)
    {
        return syscall(__NR_io_uring_register, m_ring.Get(), IORING_REGISTER_FILES, &descriptor, 1) == 0;
    }

    // Asks for one completion when the descriptor has something to read.
    bool Arm(int descriptor)
    {
        const unsigned tail = *m_sqTail;
        const unsigned index = tail & m_sqMask;
        io_uring_sqe& request = *m_entries->At<io_uring_sqe>(index * sizeof(io_uring_sqe));
        std::memset(&request, 0, sizeof request);
        request.opcode = IORING_OP_POLL_ADD;
        request.fd = descriptor;
        request.poll32_events = POLLIN;
        m_sqArray[index] = index;
        std::atomic_ref(*m_sqTail).store(tail + 1, std::memory_order_release);
        return syscall(__NR_io_uring_enter, m_ring.Get(), 1, 0, 0, nullptr, 0) == 1;
    }

    // Reads memory only.
    bool HasCompletion() const { return std::atomic_ref(*m_cqTail).load(std::memory_order_acquire) != *m_cqHead; }

    void TakeCompletion() { std::atomic_ref(*m_cqHead).store(*m_cqHead + 1, std::memory_order_release); }

private:
    Descriptor m_ring;
    std::optional<Mapping> m_rings;
    std::optional<Mapping> m_entries;
    unsigned* m_sqTail = nullptr;
    unsigned m_sqMask = 0;
    unsigned* m_sqArray = nullptr;
    unsigned* m_cqHead = nullptr;
    unsigned* m_cqTail = nullptr;
    unsigned m_cqMask = 0;
    io_uring_cqe* m_completions = nullptr;
};

} // namespace

// An inotify watch on the file's folder, or on the nearest folder above it that exists, and the ring that says when
// the watch has something to tell.
class FileWatch::Notices
{
public:
    // Null where the kernel gives no notices.
    static std::unique_ptr<Notices> Open(const fs::path& file)
    {
        auto notices = std::make_unique<Notices>(file, PollRing::Open());
        PollRing* const ring = notices->m_ring.get();
        const int inotify = notices->m_inotify.Get();
        if (!ring || inotify < 0 || !ring->Keep(inotify) || !notices->Place() || !ring->Arm(inotify))
            return nullptr;
        return notices;
    }

    Notices(const fs::path& file, std::unique_ptr<PollRing> ring)
        : m_file(file), m_ring(std::move(ring)), m_inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {}

    // Null when the notices can no longer be trusted. Costs a system call only when the ring holds a completion.
    std::optional<bool> Take()
    {
        if (!m_ring->HasCompletion())
            return false;
        m_ring->TakeCompletion();
        const std::optional<bool> concernsFile = ReadEvents();
        if (!concernsFile || !m_ring->Arm(m_inotify.Get()))
            return std::nullopt;
        return concernsFile;
    }

private:
    // Watches the file's folder, or failing that the nearest one above that exists.
    bool Place()
    {
        fs::path folder = m_file.parent_path();
        m_awaited = m_file.filename();
        m_isAtFolder = true;
        while ((m_watch = inotify_add_watch(m_inotify.Get(), folder.c_str(), kFolderEvents)) < 0) {
            if ((errno != ENOENT && errno != ENOTDIR) || !folder.has_relative_path())
                return false;
            m_awaited = folder.filename();
            m_isAtFolder = false;
            folder = folder.parent_path();
        }
        return true;
    }

    // Whether anything concerns the file, or might: then the watch is placed anew.
    std::optional<bool> ReadEvents()
    {
        bool concernsFile = false;
        alignas(inotify_event) char events[4096];
        ssize_t length = 0;
        while ((length = read(m_inotify.Get(), events, sizeof events)) > 0) {
            for (const char* next = events; next < events + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(next);
                next += sizeof(inotify_event) + event->len;
                const bool isWatchChange = (event->mask & kWatchEvents) != 0;
                const bool isAwaited = event->len > 0 && m_awaited == event->name;
                concernsFile = concernsFile || isWatchChange || isAwaited;
                m_isMisplaced = m_isMisplaced || isWatchChange || (isAwaited && !m_isAtFolder);
            }
        }
        if (length < 0 && errno != EAGAIN)
            return std::nullopt;
        if (m_isMisplaced) {
            inotify_rm_watch(m_inotify.Get(), m_watch);
            m_isMisplaced = false;
            if (!Place())
                return std::nullopt;
        }
        return concernsFile;
    }

    const fs::path m_file;
    std::unique_ptr<PollRing> m_ring;
    Descriptor m_inotify;
    int m_watch = -1;
    std::string m_awaited; // The name in the watched folder that leads to the file.
    bool m_isAtFolder = false;
    bool m_isMisplaced = false;
};

FileWatch::FileWatch(fs::path file) : m_file(fs::absolute(std::move(file))) {}

FileWatch::~FileWatch() = default;

bool FileWatch::MayHaveChanged()
{
    const unsigned forks = ForkCount().load(std::memory_order_relaxed);
    if (m_notices && m_forks == forks) {
        if (const std::optional<bool> concernsFile = m_notices->Take())
            return *concernsFile;
    }
    // Whatever the notices missed, the caller reads the file again anyway.
    m_notices.reset();
    if (m_isWatchable) {
        std::error_code ignored;
        m_isWatchable = !fs::is_symlink(m_file, ignored);
        m_notices = m_isWatchable ? Notices::Open(m_file) : nullptr;
        m_isWatchable = m_notices != nullptr;
        m_forks = forks;
    }
    return true;
}

} // namespace platform
