#include "pdf_access.h"

#include <QImage>
#include <QPdfDocument>
#include <QSizeF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <limits>

#include "errors.h"

namespace duvo2::engine {
namespace {

// Texts that let the password step tell a password failure from any other:
// only the two password reasons contain one of its five words.
std::string reason_text(QPdfDocument::Error error) {
    switch (error) {
        case QPdfDocument::Error::None: return "No error";
        case QPdfDocument::Error::Unknown: return "Unknown failure while opening the document";
        case QPdfDocument::Error::DataNotYetAvailable: return "Document data not available";
        case QPdfDocument::Error::FileNotFound: return "File not found or not readable";
        case QPdfDocument::Error::InvalidFileFormat: return "Invalid file format or damaged file";
        case QPdfDocument::Error::IncorrectPassword: return "Incorrect password";
        case QPdfDocument::Error::UnsupportedSecurityScheme: return "Unsupported security scheme";
    }
    return "Unknown failure while opening the document";
}

class OpenDocument {
public:
    OpenDocument(const std::string& path, const Password& password) : path_(path) {
        if (password) doc_.setPassword(QString::fromStdString(*password));
        const auto error = doc_.load(QString::fromStdString(path));
        if (error != QPdfDocument::Error::None) {
            throw PdfError(reason_text(error), path);
        }
    }
    ~OpenDocument() { doc_.close(); }
    OpenDocument(const OpenDocument&) = delete;
    OpenDocument& operator=(const OpenDocument&) = delete;

    int page_count() const { return doc_.pageCount(); }

    std::optional<PageSize> page_size(int page) const {
        const QSizeF size = doc_.pagePointSize(page);
        if (!size.isValid()) return std::nullopt;
        return PageSize{size.width(), size.height()};
    }

    PageImage render(int page, int dpi) {
        if (page < 0 || page >= page_count()) {
            throw PdfError("Page index " + std::to_string(page) + " is out of range (" +
                           std::to_string(page_count()) + " pages)",
                           path_);
        }
        const auto size = page_size(page);
        const double scale = _safe_scale(size, dpi / POINTS_PER_INCH);
        const double w = size ? std::ceil(size->width * scale) : 0.0;
        const double h = size ? std::ceil(size->height * scale) : 0.0;
        if (!(w >= 1 && h >= 1) || w > std::numeric_limits<int>::max() ||
            h > std::numeric_limits<int>::max()) {
            throw PdfError("Page " + std::to_string(page + 1) +
                           " gives a bitmap without pixels at this resolution",
                           path_);
        }
        QImage bitmap = doc_.render(page, QSize(static_cast<int>(w), static_cast<int>(h)));
        if (bitmap.isNull()) {
            throw PdfError("Page " + std::to_string(page + 1) + " could not be rendered", path_);
        }
        return to_page_image(bitmap);
    }

private:
    // PDFium leaves unpainted areas transparent; the page is composited over
    // white, straight from the bitmap the renderer returns.
    static PageImage to_page_image(QImage& bitmap) {
        const bool premultiplied = bitmap.format() == QImage::Format_ARGB32_Premultiplied;
        if (!premultiplied && bitmap.format() != QImage::Format_ARGB32) {
            bitmap.convertTo(QImage::Format_ARGB32);
        }
        const int width = bitmap.width(), height = bitmap.height();
        PageImage out(width, height);
        for (int y = 0; y < height; ++y) {
            const auto* src = reinterpret_cast<const quint32*>(bitmap.constScanLine(y));
            std::uint8_t* dst = out.row(y);
            for (int x = 0; x < width; ++x, dst += 3) {
                const quint32 p = src[x];
                const quint32 a = qAlpha(p);
                if (a == 255) {
                    dst[0] = static_cast<std::uint8_t>(qRed(p));
                    dst[1] = static_cast<std::uint8_t>(qGreen(p));
                    dst[2] = static_cast<std::uint8_t>(qBlue(p));
                } else if (premultiplied) {
                    dst[0] = static_cast<std::uint8_t>(qRed(p) + 255 - a);
                    dst[1] = static_cast<std::uint8_t>(qGreen(p) + 255 - a);
                    dst[2] = static_cast<std::uint8_t>(qBlue(p) + 255 - a);
                } else {
                    const quint32 white = 255 * (255 - a) + 127;
                    dst[0] = static_cast<std::uint8_t>((qRed(p) * a + white) / 255);
                    dst[1] = static_cast<std::uint8_t>((qGreen(p) * a + white) / 255);
                    dst[2] = static_cast<std::uint8_t>((qBlue(p) * a + white) / 255);
                }
            }
        }
        return out;
    }

    std::string path_;
    QPdfDocument doc_;
};

}  // namespace

double _safe_scale(std::optional<PageSize> page, double scale) {
    if (!page) return scale;
    const double w = page->width * scale;
    const double h = page->height * scale;
    if (!(w > 0) || !(h > 0)) return scale;
    double factor = 1.0;
    if (w * h > SAFE_MAX_PIXELS) factor = std::min(factor, std::sqrt(SAFE_MAX_PIXELS / (w * h)));
    const double longest = std::max(w, h);
    if (longest > SAFE_MAX_DIM) factor = std::min(factor, SAFE_MAX_DIM / longest);
    return scale * factor;
}

void _pdf_open_test(const std::string& path, const Password& password) {
    OpenDocument doc(path, password);
}

int _pdf_page_count(const std::string& path, const Password& password) {
    OpenDocument doc(path, password);
    return doc.page_count();
}

PageImage _pdf_render_page(const std::string& path, int dpi, int page_index,
                           const Password& password) {
    OpenDocument doc(path, password);
    return doc.render(page_index, dpi);
}

void _pdf_render_each(const std::string& path, int dpi, const Password& password,
                      const std::function<void(int, PageImage&&)>& use) {
    OpenDocument doc(path, password);
    const int pages = doc.page_count();
    for (int i = 0; i < pages; ++i) use(i, doc.render(i, dpi));
}

std::vector<PageImage> _pdf_render_all(const std::string& path, int dpi,
                                       const Password& password) {
    std::vector<PageImage> pages;
    _pdf_render_each(path, dpi, password,
                     [&](int, PageImage&& page) { pages.push_back(std::move(page)); });
    return pages;
}

}  // namespace duvo2::engine
