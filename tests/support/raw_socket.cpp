/*
 * Drives a TCP connection byte by byte, and reads status codes and process memory figures out of
 * plain text. RawSocket is the sole owner of its descriptor, with -1 for none, and failed
 * connects, moves and close() all lead back to that value. Sending and receiving on such an object
 * do nothing and report false or an empty string.
 */
#include "support/raw_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace mv::test {

RawSocket::RawSocket(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int yes = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) close();
}

RawSocket::~RawSocket() { close(); }

// The source gives up the descriptor, otherwise its destructor would close the connection the new
// object now uses.
RawSocket::RawSocket(RawSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

RawSocket& RawSocket::operator=(RawSocket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void RawSocket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool RawSocket::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // With MSG_NOSIGNAL a vanished peer gives an error here instead of a SIGPIPE, which would
        // by default end the whole test process.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // The kernel may take only part of the bytes, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string RawSocket::receive(std::chrono::milliseconds timeout, std::string_view until) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[16384];
    while (fd_ >= 0) {
        // Recomputed on each pass, so a peer that trickles data cannot stretch the wait beyond the
        // one deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        // Searches all the text so far, since the marker may be split over two reads; bytes that
        // came after it are returned too.
        if (!until.empty() && out.find(until) != std::string::npos) break;
    }
    return out;
}

int statusOf(std::string_view answer) {
    // "HTTP/1.1 " takes 9 characters and the code 3, hence at least 12.
    if (!answer.starts_with("HTTP/1.") || answer.size() < 12) return 0;
    return std::atoi(std::string(answer.substr(9, 3)).c_str());
}

namespace {

long statusField(int pid, std::string_view field) {
    std::ifstream in(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field)) return std::atol(line.c_str() + field.size());
    return 0;
}

}  // namespace

long residentKiB(int pid) { return statusField(pid, "VmRSS:"); }
long peakResidentKiB(int pid) { return statusField(pid, "VmHWM:"); }

}  // namespace mv::test
