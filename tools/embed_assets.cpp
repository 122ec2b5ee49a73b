// Build tool: writes a C++ source that compiles every file of a folder into the program's read-only
// data (through the assembler's .incbin, so large bundles cost no compile time), with a table of
// their paths for the shell transport. Each file is also compressed here, once, with Brotli and gzip;
// a compressed form is kept beside the raw bytes when it is smaller, so the transport never
// compresses a file while a page waits for it.
//
//   embed_assets <folder> <output.cpp>
//
// The compressed forms are written to "<output.cpp's folder>/embedded/". Each file's table entry
// carries a hash of its bytes: .incbin's input is not part of the preprocessed source a compiler
// cache looks at, so a file changed under the same name must change the source too.
#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string asmQuoted(const std::string& text) {
    std::string out = "\\\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += "\\\\\\";
        out += c;
    }
    return out + "\\\"";
}

std::string cppQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string fnv1a(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// Brotli's two highest qualities run at about 1 MB/s: a 10 MB WebAssembly file would take a minute of every
// build that re-embeds the interface. Files that large (only the HWP editor's engine, fetched by the
// editor page alone over loopback) are packed at quality 9, which costs a few percent of their size.
constexpr std::size_t kLargeFile = 1u << 20;

std::optional<std::string> brotli(const std::string& raw) {
    const int quality = raw.size() > kLargeFile ? 9 : BROTLI_MAX_QUALITY;
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()), '\0');
    std::size_t size = out.size();
    if (out.empty() ||
        !BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE, raw.size(),
                               reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        return std::nullopt;
    out.resize(size);
    return out;
}

std::optional<std::string> gzip(const std::string& raw) {
    z_stream z{};
    // 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    std::string out(deflateBound(&z, raw.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

struct Forms {
    std::string hash;
    std::optional<std::string> br;
    std::optional<std::string> gzip;
};

// A compressed form is kept only when it saves something worth a decoding step.
std::optional<std::string> worthKeeping(std::optional<std::string> packed, std::size_t rawSize) {
    if (!packed || packed->size() + 64 > rawSize) return std::nullopt;
    return packed;
}

bool writeIfChanged(const fs::path& path, const std::string& bytes) {
    if (auto old = readFile(path); old && *old == bytes) return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

void incbin(std::ostringstream& out, const std::string& symbol, const fs::path& file) {
    out << "__asm__(\".section .rodata\\n.balign 16\\n.globl " << symbol << "\\n" << symbol << ":\\n.incbin "
        << asmQuoted(file.string()) << "\\n.globl " << symbol << "_end\\n" << symbol << "_end:\\n.byte 0\\n.previous\\n\");\n"
        << "extern \"C\" const char " << symbol << "[];\n"
        << "extern \"C\" const char " << symbol << "_end[];\n";
}

std::string view(const std::string& symbol) {
    return "std::string_view(" + symbol + ", static_cast<std::size_t>(" + symbol + "_end - " + symbol + "))";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: embed_assets <folder> <output.cpp>\n";
        return 2;
    }
    const fs::path root = fs::absolute(argv[1]);
    const fs::path output = fs::absolute(argv[2]);
    const fs::path packedDir = output.parent_path() / "embedded";
    std::vector<fs::path> files;
    if (fs::is_directory(root)) {
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) files.push_back(entry.path());
    } else {
        std::cerr << "embed_assets: " << root << " is not a folder; embedding nothing\n";
    }
    std::sort(files.begin(), files.end());
    fs::create_directories(packedDir);

    // Brotli at its highest quality takes seconds for a large script: the files are compressed side by side.
    std::vector<std::future<std::optional<Forms>>> jobs;
    for (const auto& file : files)
        jobs.push_back(std::async(std::launch::async, [file]() -> std::optional<Forms> {
            auto raw = readFile(file);
            if (!raw) return std::nullopt;
            return Forms{fnv1a(*raw), worthKeeping(brotli(*raw), raw->size()), worthKeeping(gzip(*raw), raw->size())};
        }));

    std::ostringstream out;
    out << "// Generated by embed_assets from " << root.string() << ". Do not edit.\n"
        << "#include \"rpc/embedded_assets.hpp\"\n\n#include <array>\n\n";
    std::vector<Forms> forms;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto done = jobs[i].get();
        if (!done) {
            std::cerr << "embed_assets: cannot read " << files[i] << "\n";
            return 1;
        }
        const std::string symbol = "mv_embedded_" + std::to_string(i);
        out << "// " << fs::relative(files[i], root).generic_string() << " fnv1a " << done->hash << "\n";
        incbin(out, symbol, files[i]);
        if (done->br) {
            const fs::path path = packedDir / (std::to_string(i) + ".br");
            if (!writeIfChanged(path, *done->br)) return 1;
            incbin(out, symbol + "_br", path);
        }
        if (done->gzip) {
            const fs::path path = packedDir / (std::to_string(i) + ".gz");
            if (!writeIfChanged(path, *done->gzip)) return 1;
            incbin(out, symbol + "_gz", path);
        }
        forms.push_back(std::move(*done));
    }
    out << "\nnamespace mv {\n\nstd::span<const EmbeddedFile> embeddedFiles() {\n";
    if (files.empty()) {
        out << "    return {};\n";
    } else {
        out << "    static const std::array<EmbeddedFile, " << files.size() << "> files{{\n";
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string rel = fs::relative(files[i], root).generic_string();
            const std::string symbol = "mv_embedded_" + std::to_string(i);
            out << "        {" << cppQuoted(rel) << ", " << view(symbol) << ",\n         "
                << (forms[i].br ? view(symbol + "_br") : "{}") << ",\n         "
                << (forms[i].gzip ? view(symbol + "_gz") : "{}") << "},\n";
        }
        out << "    }};\n    return files;\n";
    }
    out << "}\n\n}  // namespace mv\n";

    fs::create_directories(output.parent_path());
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file << out.str();
    return file ? 0 : 1;
}
