// Plain TCP connections to a loopback server, for clients that misbehave on purpose: heads sent a byte
// at a time, streams left open, sockets that never send anything.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace mv::test {

class RawSocket {
public:
    RawSocket() = default;
    explicit RawSocket(int port);  // connects to 127.0.0.1:<port>; valid() tells whether it did
    ~RawSocket();
    RawSocket(RawSocket&& other) noexcept;
    RawSocket& operator=(RawSocket&& other) noexcept;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // False when the peer is gone.
    bool send(std::string_view bytes);
    // What arrives within `timeout`, until the peer closes or `until` appears (empty: until closed).
    std::string receive(std::chrono::milliseconds timeout, std::string_view until = {});
    void close();

private:
    int fd_ = -1;
};

// The status of an HTTP answer ("HTTP/1.1 413 …" → 413), 0 when there is none.
int statusOf(std::string_view answer);

// The resident memory of a process in KiB (VmRSS), 0 when unknown; `pid` 0 is this process.
long residentKiB(int pid = 0);
// Its peak (VmHWM) in KiB.
long peakResidentKiB(int pid = 0);

}  // namespace mv::test
