// The field cipher against plain OpenSSL on the same input, and a bulk write and read of encrypted rows.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "securecrypto/securecrypto.hpp"
#include "util/sqlite.hpp"

namespace {

namespace fs = std::filesystem;

// A throw-away key folder for the whole run; the benchmark never touches the real home.
struct BenchHome {
    BenchHome() {
        std::string pattern = (fs::temp_directory_path() / "mvbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        setenv("APPDATA", root.c_str(), 1);
        if (!mv::securecrypto::InitKey() || !mv::securecrypto::KeyLoaded()) std::abort();
    }
    ~BenchHome() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

BenchHome& benchHome() {
    static BenchHome home;
    return home;
}

// 200 bytes of Korean record text (UTF-8: 3 bytes per syllable, 1 per blank or full stop).
std::string koreanText200() {
    const std::string sentence = "학생은 수업 시간에 적극적으로 참여하며 친구들과 협력함. ";
    std::string out;
    while (out.size() + sentence.size() <= 200) out += sentence;
    while (out.size() < 200) out += ' ';
    return out;
}

void BM_FieldCipher_EncryptDecrypt(benchmark::State& state) {
    benchHome();
    const std::string plain = koreanText200();
    for (auto _ : state) {
        const auto sealed = mv::securecrypto::Encrypt(plain);
        benchmark::DoNotOptimize(mv::securecrypto::Decrypt(*sealed));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_FieldCipher_EncryptDecrypt);

// The floor: AES-256-GCM seal and open with a fresh nonce, no Base64, no key lookup.
void BM_RawOpenSSL_Aes256Gcm(benchmark::State& state) {
    const std::string plain = koreanText200();
    std::array<unsigned char, 32> key{};
    RAND_bytes(key.data(), key.size());
    std::string sealed(12 + plain.size() + 16, '\0');
    std::string opened(plain.size(), '\0');
    auto* s = reinterpret_cast<unsigned char*>(sealed.data());
    auto* o = reinterpret_cast<unsigned char*>(opened.data());
    const int n = static_cast<int>(plain.size());
    for (auto _ : state) {
        int len = 0;
        RAND_bytes(s, 12);
        EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(enc, EVP_aes_256_gcm(), nullptr, key.data(), s);
        EVP_EncryptUpdate(enc, s + 12, &len, reinterpret_cast<const unsigned char*>(plain.data()), n);
        EVP_EncryptFinal_ex(enc, s + 12 + len, &len);
        EVP_CIPHER_CTX_ctrl(enc, EVP_CTRL_GCM_GET_TAG, 16, s + 12 + n);
        EVP_CIPHER_CTX_free(enc);

        EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex(dec, EVP_aes_256_gcm(), nullptr, key.data(), s);
        EVP_DecryptUpdate(dec, o, &len, s + 12, n);
        EVP_CIPHER_CTX_ctrl(dec, EVP_CTRL_GCM_SET_TAG, 16, s + 12 + n);
        benchmark::DoNotOptimize(EVP_DecryptFinal_ex(dec, o + len, &len));
        EVP_CIPHER_CTX_free(dec);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_RawOpenSSL_Aes256Gcm);

// 10,000 rows with an encrypted column written in one transaction, then read back and decrypted.
void BM_Store_InsertAndRead10kEncryptedRows(benchmark::State& state) {
    const fs::path root = benchHome().root;
    const std::string plain = koreanText200();
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path file = root / ("rows-" + std::to_string(run++) + ".db");
        mv::OpenOptions options;
        options.pragmas = {"PRAGMA journal_mode = WAL;", "PRAGMA synchronous = NORMAL;"};
        auto db = mv::Database::open(file, options).value();
        (void)db->exec(
            "CREATE TABLE notes (id INTEGER PRIMARY KEY, student_id TEXT NOT NULL, content TEXT NOT NULL)");
        state.ResumeTiming();

        const auto written = db->withTransaction([&](mv::Connection& c) -> mv::Status {
            auto insert = MV_TRY(c.prepare("INSERT INTO notes (student_id, content) VALUES (?, ?)"));
            for (int i = 0; i < 10000; ++i) {
                const std::string sealed = MV_TRY(mv::securecrypto::Encrypt(plain));
                MV_TRY_STATUS(insert.reset());
                MV_TRY_STATUS(insert.bindAll("s" + std::to_string(i % 30), sealed));
                MV_TRY_STATUS(insert.run());
            }
            return {};
        });
        if (!written) state.SkipWithError(written.error().message.c_str());
        std::size_t bytes = 0;
        auto rows = db->prepare("SELECT content FROM notes").value();
        while (rows.step().value()) bytes += mv::securecrypto::Decrypt(rows.text(0)).size();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_Store_InsertAndRead10kEncryptedRows)->Unit(benchmark::kMillisecond);

}  // namespace
