#include "documents/render/render_impl.hpp"

// The module's one exported symbol; everything else stays hidden.
extern "C" __attribute__((visibility("default"))) const mv::pages::RenderFunctions* marovinta_render_table_v2() {
    static const mv::pages::RenderFunctions table{
        mv::pages::render::writePdf,  mv::pages::render::writeImage,     mv::pages::render::readImage,
        mv::pages::render::writePng, mv::pages::render::renderPdfPages, mv::pages::render::pdfText,
    };
    return &table;
}
