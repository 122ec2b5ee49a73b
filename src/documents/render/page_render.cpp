/*
 * Draws SVG pages with librsvg onto cairo surfaces, and moves pictures between files and packed
 * RGBA rows with gdk-pixbuf. SVG text first goes through Drawing::parse, which settles the size;
 * Drawing::render then paints onto whatever context the caller made, a PDF page or a pixel
 * surface. Cairo writes PDF and page PNG files itself, while BMP and JPEG pages pass through
 * fromSurface and savePixbuf, which writePng also uses. Library failures are turned into Status or
 * Result errors.
 */
#include "documents/render/render_impl.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <utility>

#include <cairo-pdf.h>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>

namespace mv::pages::render {

namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const {
        if (p != nullptr) Free(p);
    }
};
using Surface = std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_t, cairo_surface_destroy>>;
using Context = std::unique_ptr<cairo_t, Deleter<cairo_t, cairo_destroy>>;

// Owns the GError that a GLib call sets through `&err.error`, so every return path frees it. GLib
// expects the pointer to be null on entry, so each function makes a new one. text() copies the
// message, which therefore outlives the error.
struct GErrorText {
    GError* error = nullptr;
    ~GErrorText() {
        if (error != nullptr) g_error_free(error);
    }
    std::string text() const { return error != nullptr ? error->message : "unknown error"; }
};

// A parsed drawing and its size in pixels.
class Drawing {
public:
    static Result<Drawing> parse(const std::string& svg) {
        GErrorText err;
        RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &err.error);
        if (handle == nullptr) return fail("페이지 그림을 읽지 못했습니다: " + err.text());
        // From here the handle belongs to `d`, so it is released on every way out.
        Drawing d(handle);
        gdouble w = 0;
        gdouble h = 0;
        // A drawing sized only in relative units, or without a usable size, has no pixel size of
        // its own and gets the fallback.
        if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) || w <= 0 || h <= 0) {
            w = 794;  // A4 at 96 per inch
            h = 1123;
        }
        d.width = w;
        d.height = h;
        return d;
    }
    // Empties the source, so the handle is unreferenced once. Declaring this move also removes
    // copying, which would release the handle twice.
    Drawing(Drawing&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)), width(o.width), height(o.height) {}
    ~Drawing() {
        if (handle_ != nullptr) g_object_unref(handle_);
    }
    Status render(cairo_t* cr) const {
        GErrorText err;
        // The viewport is the drawing's own size, so one drawing unit is one unit of the context.
        // Any other scale must already be set on `cr`, as writePdf does.
        const RsvgRectangle viewport{0, 0, width, height};
        if (!rsvg_handle_render_document(handle_, cr, &viewport, &err.error))
            return fail("페이지를 그리지 못했습니다: " + err.text());
        return {};
    }

private:
    explicit Drawing(RsvgHandle* h) : handle_(h) {}
    RsvgHandle* handle_;

public:
    double width = 0;
    double height = 0;
};

std::string upper(std::string s) {
    // toupper is undefined for negative values, which plain char can give for bytes beyond ASCII.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Straight RGBA rows from cairo's premultiplied native-endian ARGB32.
Image fromSurface(cairo_surface_t* surface) {
    // Pending drawing must reach the pixel memory before it is read directly.
    cairo_surface_flush(surface);
    Image image;
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    // Cairo may pad its rows, so the source advances by stride while the output stays packed at
    // width * 4.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        std::uint8_t* out = image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4;
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t p = row[x];
            const std::uint8_t a = p >> 24;
            // Undoes the premultiplication, rounded to nearest: c = 64 with a = 128 gives (16320 +
            // 64) / 128 = 128. Alpha 0 would divide by zero and gives 0; the cap at 255 covers a
            // colour larger than its alpha.
            auto un = [a](std::uint32_t c) -> std::uint8_t {
                return a == 0 ? 0 : static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
            };
            out[x * 4 + 0] = un((p >> 16) & 0xff);
            out[x * 4 + 1] = un((p >> 8) & 0xff);
            out[x * 4 + 2] = un(p & 0xff);
            out[x * 4 + 3] = a;
        }
    }
    return image;
}

// The pixbuf borrows the image's pixels without copying them, so `image` must stay alive until the
// unref below. Its rows must be packed RGBA, width * height * 4 bytes in all, with both sizes
// positive.
Status savePixbuf(const Image& image, const char* type, const fs::path& out) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                 image.height, image.width * 4, nullptr, nullptr);
    if (pixbuf == nullptr) return fail("그림을 만들 수 없습니다");
    GErrorText err;
    gboolean saved = FALSE;
    if (std::strcmp(type, "jpeg") == 0) {
        // JPEG has no transparency: the page goes on white.
        GdkPixbuf* flat = gdk_pixbuf_composite_color_simple(pixbuf, image.width, image.height, GDK_INTERP_NEAREST, 255,
                                                            image.width + image.height, 0xffffff, 0xffffff);
        // If compositing gives null, the save is skipped, `err` stays empty and the message ends
        // in "unknown error".
        saved = flat != nullptr && gdk_pixbuf_save(flat, out.c_str(), type, &err.error, "quality", "90", nullptr);
        if (flat != nullptr) g_object_unref(flat);
    } else {
        saved = gdk_pixbuf_save(pixbuf, out.c_str(), type, &err.error, nullptr);
    }
    g_object_unref(pixbuf);
    if (!saved) return fail("그림 파일을 저장하지 못했습니다: " + err.text());
    return {};
}

}  // namespace

// Asks `page` for one SVG at a time and stops at the first page that fails. The output file is
// opened before the first page, so its existence does not mean success; only the returned Status
// does.
Status writePdf(int pageCount, const PageSource& page, const fs::path& out) {
    if (pageCount <= 0) return fail("저장할 페이지가 없습니다");
    // This first size is provisional: each page sets its own before it is drawn.
    Surface surface(cairo_pdf_surface_create(out.c_str(), 595.0, 842.0));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return fail("PDF 파일을 만들 수 없습니다");
    Context cr(cairo_create(surface.get()));
    for (int i = 0; i < pageCount; ++i) {
        auto svg = page(i);
        if (!svg) return std::unexpected(svg.error());
        auto drawing = Drawing::parse(*svg);
        if (!drawing) return std::unexpected(drawing.error());
        // Drawing units are CSS pixels (96 to the inch); PDF points are 72 to the inch.
        constexpr double kPointsPerPixel = 72.0 / 96.0;
        // Cairo takes a new page size only before anything is drawn on that page. The fallback
        // size of 794 by 1123 pixels becomes 595.5 by 842.25 points.
        cairo_pdf_surface_set_size(surface.get(), drawing->width * kPointsPerPixel, drawing->height * kPointsPerPixel);
        // Keeps the scale to this page; without the save and restore the second page would be
        // drawn at 0.75 * 0.75 = 0.5625.
        cairo_save(cr.get());
        cairo_scale(cr.get(), kPointsPerPixel, kPointsPerPixel);
        if (auto drawn = drawing->render(cr.get()); !drawn) return drawn;
        cairo_restore(cr.get());
        cairo_show_page(cr.get());
    }
    cr.reset();
    // Finishing writes out the rest of the file, so the status is checked after it to catch late
    // write errors.
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return fail("PDF 파일을 쓰지 못했습니다");
    return {};
}

// Draws one SVG at its own pixel size. The format name is matched without regard to case and only
// after drawing; an unknown one fails before any file is written.
Status writeImage(const std::string& svg, const std::string& format, const fs::path& out) {
    auto drawing = Drawing::parse(svg);
    if (!drawing) return std::unexpected(drawing.error());
    // Rounds to the nearest whole pixel, 793.7 to 794, and keeps at least 1 so that a tiny drawing
    // still has a surface.
    const int w = std::max(1, static_cast<int>(drawing->width + 0.5));
    const int h = std::max(1, static_cast<int>(drawing->height + 0.5));
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return fail("그림을 만들 수 없습니다");
    Context cr(cairo_create(surface.get()));
    if (auto drawn = drawing->render(cr.get()); !drawn) return drawn;
    cr.reset();
    const std::string kind = upper(format);
    if (kind == "PNG") {
        if (cairo_surface_write_to_png(surface.get(), out.c_str()) != CAIRO_STATUS_SUCCESS)
            return fail("그림 파일을 저장하지 못했습니다");
        return {};
    }
    const Image image = fromSurface(surface.get());
    if (kind == "BMP") return savePixbuf(image, "bmp", out);
    if (kind == "JPG" || kind == "JPEG") return savePixbuf(image, "jpeg", out);
    return fail("지원하지 않는 그림 형식: " + format);
}

Result<Image> readImage(const fs::path& file) {
    GErrorText err;
    GdkPixbuf* loaded = gdk_pixbuf_new_from_file(file.c_str(), &err.error);
    if (loaded == nullptr) return fail(err.text());
    // Both branches give a reference of their own, so `loaded` can be released at once. The added
    // alpha channel is opaque, since FALSE turns no colour transparent.
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(loaded) ? g_object_ref(loaded) : gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
    g_object_unref(loaded);
    if (rgba == nullptr) return fail("그림을 읽지 못했습니다");
    Image image;
    image.width = gdk_pixbuf_get_width(rgba);
    image.height = gdk_pixbuf_get_height(rgba);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    // Copied row by row because the pixbuf's rows may be padded, while Image rows are not.
    for (int y = 0; y < image.height; ++y)
        std::memcpy(image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4,
                    pixels + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(image.width) * 4);
    g_object_unref(rgba);
    return image;
}

Status writePng(const Image& image, const fs::path& out) {
    // gdk-pixbuf needs positive sizes, so an empty picture is refused before savePixbuf.
    if (image.width <= 0 || image.height <= 0) return fail("빈 그림입니다");
    return savePixbuf(image, "png", out);
}

}  // namespace mv::pages::render
