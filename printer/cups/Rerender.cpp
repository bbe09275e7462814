#include "printer/cups/Rerender.h"

#include "printer/qt/ScrivexPaintDevice.h"

#include <poppler-qt6.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QByteArray>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace scrivex::cups {

namespace {

// Paper lengths are kept in tenths of a millimetre.
std::int16_t tenthsOfMillimetre(double points) {
    return static_cast<std::int16_t>(std::clamp(std::lround(points * 254.0 / 72.0), 10L, 32767L));
}

bool sameSize(QSizeF a, QSizeF b) {
    return std::abs(a.width() - b.width()) < 0.5 && std::abs(a.height() - b.height()) < 0.5;
}

// Pages [first, last) of `source`, all of paper `points`, drawn into a new PDF at `path`.
std::string drawRun(Poppler::Document& source, int first, int last, QSizeF points, const PdfDevMode& record,
                    const std::string& title, const QString& path) {
    // Security and document information are given afterwards, to the whole file.
    PdfDevMode drawing = record;
    drawing.settings.security.userPasswordFlag = 0;
    drawing.settings.security.ownerPasswordFlag = 0;
    drawing.dm.dmFields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_ORIENTATION;
    drawing.dm.dmPaperSize = DMPAPER_USER;
    drawing.dm.dmPaperWidth = tenthsOfMillimetre(points.width());
    drawing.dm.dmPaperLength = tenthsOfMillimetre(points.height());
    drawing.dm.dmOrientation = DMORIENT_PORTRAIT;
    ScrivexPaintDevice::DocumentInfo info;
    info.title = QString::fromStdString(title);
    ScrivexPaintDevice device(drawing, path, info);
    if (!device.isValid()) return "the graphics driver refused the settings: " + device.errorString().toStdString();
    const double dpi = device.resolution();
    const QSizeF area(device.width(), device.height());
    QPainter painter(&device);
    for (int i = first; i < last; ++i) {
        std::unique_ptr<Poppler::Page> page(source.page(i));
        if (i > first) device.newPage();
        if (!page) continue;
        // The page on paper of its own size; the printable area inside the
        // settings' margin takes it scaled down and centred.
        const QSizeF pixels = page->pageSizeF() * (dpi / 72.0);
        const double scale = std::min({1.0, area.width() / pixels.width(), area.height() / pixels.height()});
        painter.save();
        painter.translate((area.width() - pixels.width() * scale) / 2, (area.height() - pixels.height() * scale) / 2);
        painter.scale(scale, scale);
        const bool drawn = page->renderToPainter(&painter, dpi, dpi);
        painter.restore();
        if (!drawn) {
            painter.end();
            return "page " + std::to_string(i + 1) + " could not be drawn";
        }
    }
    if (!painter.end()) return "the graphics driver failed: " + device.errorString().toStdString();
    return {};
}

}  // namespace

RerenderResult rerender(const std::string& input, const PdfDevMode& record, const std::string& title,
                        const std::string& tempFolder) {
    RerenderResult result;
    std::unique_ptr<Poppler::Document> source =
        Poppler::Document::loadFromData(QByteArray(input.data(), static_cast<qsizetype>(input.size())));
    if (!source || source->isLocked()) {
        result.error = source ? "the PDF is locked by a password" : "poppler cannot read it";
        return result;
    }
    if (source->numPages() < 1) {
        result.error = "the PDF has no pages";
        return result;
    }
    source->setRenderBackend(Poppler::Document::QPainterBackend);

    // The driver writes files: a private folder of the job's user holds them.
    QTemporaryDir folder(QString::fromStdString(tempFolder) + QStringLiteral("/scrivex-XXXXXX"));
    if (!folder.isValid()) {
        result.error = "no temporary folder in " + tempFolder;
        return result;
    }

    // A document of the driver has one paper: each run of pages of the same
    // size is drawn on its own, and the runs are joined in order.
    std::vector<QString> parts;
    auto sizeOf = [&](int i) {
        std::unique_ptr<Poppler::Page> page(source->page(i));
        QSizeF points = page ? page->pageSizeF() : QSizeF();
        return points.isEmpty() ? QSizeF(595, 842) : points;
    };
    for (int first = 0; first < source->numPages();) {
        const QSizeF points = sizeOf(first);
        int last = first + 1;
        while (last < source->numPages() && sameSize(sizeOf(last), points)) ++last;
        parts.push_back(folder.filePath(QStringLiteral("part-%1.pdf").arg(parts.size())));
        result.error = drawRun(*source, first, last, points, record, title, parts.back());
        if (!result.error.empty()) return result;
        first = last;
    }

    try {
        QPDF joined;
        joined.processFile(parts.front().toLocal8Bit().constData());
        std::vector<std::unique_ptr<QPDF>> others;
        QPDFPageDocumentHelper pages(joined);
        for (std::size_t i = 1; i < parts.size(); ++i) {
            others.push_back(std::make_unique<QPDF>());
            others.back()->processFile(parts[i].toLocal8Bit().constData());
            for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*others.back()).getAllPages())
                pages.addPage(page, false);
        }
        QPDFWriter writer(joined);
        writer.setOutputMemory();
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        result.pdf.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception& e) {
        result.error = std::string("the drawn pages could not be joined: ") + e.what();
    }
    return result;
}

}  // namespace scrivex::cups
