// The installer check's SHA-256 beside the system's sha256sum on the same file, turn about in one run.
//
//   update_sha256 [--mib N] [--rounds N]     (200 MiB and 3 rounds unless given)
//
// Prints each round's times and the ratio of the medians; ends with 1 when ours is slower than 1.1x.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "accounts/updater.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Takes the vector by value, so sorting leaves the caller's round order alone. With 3 rounds it
// returns index 1; with an even count such as 4 it returns index 2, the upper of the two middle
// values.
double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t mib = 200;
    int rounds = 3;
    // Options are read as flag and value pairs; the bound keeps argv[i + 1] inside the arguments,
    // so a flag without a value at the end is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mib") == 0) mib = std::strtoul(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    }
    char pattern[] = "/tmp/update_sha256_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 2;
    const fs::path file = fs::path(pattern) / "installer.bin";
    {
        // The enclosing block closes the stream, so every byte has left its buffer before the
        // first hash reads the file.
        std::ofstream out(file, std::ios::binary);
        // A fixed seed gives the same bytes on each run.
        std::mt19937_64 random(42);
        std::vector<std::uint64_t> block((1 << 20) / sizeof(std::uint64_t));
        for (std::size_t m = 0; m < mib; ++m) {
            for (auto& word : block) word = random();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }

    std::vector<double> ours, theirs;
    std::string ourDigest, theirDigest;
    for (int r = 0; r < rounds; ++r) {
        auto start = Clock::now();
        const auto digest = mv::computeSHA256(file);
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (digest) ourDigest = *digest;

        // This time includes starting the sha256sum process, not only its hashing.
        start = Clock::now();
        const auto run = mv::platform::runProcess({"sha256sum", file.string()});
        theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // sha256sum prints 64 hex digits before the file name, so the cut leaves the bare digest.
        if (run) theirDigest = run->output.substr(0, 64);
        std::printf("round %d: computeSHA256 %.0f ms, sha256sum %.0f ms\n", r + 1, ours.back(), theirs.back());
    }
    fs::remove_all(pattern);

    const double ratio = median(ours) / median(theirs);
    std::printf("%zu MiB: computeSHA256 median %.0f ms, sha256sum median %.0f ms, ratio %.2fx (goal <= 1.1x)%s\n",
                mib, median(ours), median(theirs), ratio, ourDigest == theirDigest ? "" : " DIGESTS DIFFER");
    // Differing digests also end with 1, however fast ours was.
    return ratio <= 1.1 && ourDigest == theirDigest ? 0 : 1;
}
