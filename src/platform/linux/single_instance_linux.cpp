#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/single_instance.hpp"
#include "util/file_io.hpp"
#include "util/log.hpp"

namespace mv::platform {

namespace {

constexpr std::string_view kActivate = "show\n";

// An abstract socket name derived from the lock file's path: no socket file to go stale, and no
// limit on how long the data folder's path may be. The name only has to differ between data folders
// (who may ask is checked on each connection), so a plain FNV-1a hash serves; a digest from the crypto
// library would make every start pay for that library's set-up.
sockaddr_un socketAddress(const std::filesystem::path& lockPath, socklen_t& length) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : lockPath.string()) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    std::string name = "marovinta-";
    static constexpr char hex[] = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4) name += hex[(hash >> shift) & 0x0f];
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    addr.sun_path[0] = '\0';
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return addr;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(const std::filesystem::path& folder,
                                                                const std::string& id,
                                                                std::function<void()> onActivate) {
    // The application data folder: usually made here first, and the owner's alone.
    (void)fileio::makeDirs(folder, 0700);
    const auto lockPath = folder / (id + ".lock");
    std::unique_ptr<SingleInstance> self(new SingleInstance());
    self->onActivate_ = std::move(onActivate);
    self->lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (self->lockFd_ < 0) return fail("cannot open " + lockPath.string() + ": " + std::strerror(errno));

    socklen_t addrLen = 0;
    const sockaddr_un addr = socketAddress(lockPath, addrLen);

    if (::flock(self->lockFd_, LOCK_EX | LOCK_NB) != 0) {
        self->role_ = Role::Secondary;
        // The first instance may be between taking the lock and listening: try for a few seconds.
        for (int attempt = 0; attempt < 50; ++attempt) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), addrLen) == 0) {
                (void)!::write(fd, kActivate.data(), kActivate.size());
                ::close(fd);
                break;
            }
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return self;
    }

    self->listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (self->listenFd_ < 0 || ::bind(self->listenFd_, reinterpret_cast<const sockaddr*>(&addr), addrLen) != 0 ||
        ::listen(self->listenFd_, 8) != 0) {
        // Without the socket a second launch still cannot start (the lock holds); it just cannot ask
        // this one to show itself.
        logLine("[Shell] single-instance socket unavailable: {}", std::strerror(errno));
        closeFd(self->listenFd_);
        return self;
    }
    self->listener_ = std::make_unique<std::thread>([raw = self.get()] { raw->listen(); });
    return self;
}

void SingleInstance::listen() {
    for (;;) {
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR) continue;
            return;  // closed at shutdown
        }
        // Only the peer's own user may ask; any message shows the window, nothing else is read.
        ucred cred{};
        socklen_t len = sizeof(cred);
        const bool sameUser = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
        char buffer[16];
        (void)!::read(client, buffer, sizeof(buffer));
        ::close(client);
        if (sameUser && onActivate_) onActivate_();
    }
}

SingleInstance::~SingleInstance() {
    if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
    if (listener_ && listener_->joinable()) listener_->join();
    closeFd(listenFd_);
    closeFd(lockFd_);
}

}  // namespace mv::platform
