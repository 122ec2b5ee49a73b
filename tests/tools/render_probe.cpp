// Draws through the page drawing module as the program does, for tests that place this program where the
// module is or is not beside it:
//
//   render_probe <folder>
//
// Prints "png: ok" or "png: <error>" for a 1x1 picture written into <folder>, then
// "pdf pages: <count>" for a PDF page rendering there, and exits 0.
#include <cstdio>
#include <filesystem>

#include "documents/hwp/hwp_pages.hpp"
#include "documents/page_render.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_probe <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    mv::pages::Image dot{1, 1, {255, 0, 0, 255}};
    const auto written = mv::pages::writePng(dot, folder / "dot.png");
    std::printf("png: %s\n", written ? "ok" : written.error().message.c_str());
    std::printf("pdf pages: %zu\n", mv::renderPdfToPages(folder / "none.pdf", folder).size());
    return 0;
}
