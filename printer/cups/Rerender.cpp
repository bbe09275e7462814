#include "printer/cups/Rerender.h"

#include "printer/qt/ScrivexPaintDevice.h"

#include <poppler-qt6.h>

#include <QByteArray>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>

namespace scrivex::cups {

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
    source->setRenderHint(Poppler::Document::Antialiasing, false);
    source->setRenderHint(Poppler::Document::TextAntialiasing, false);

    // The driver writes a file: a private folder of the job's user holds it.
    QTemporaryDir folder(QString::fromStdString(tempFolder) + QStringLiteral("/scrivex-XXXXXX"));
    if (!folder.isValid()) {
        result.error = "no temporary folder";
        return result;
    }
    const QString path = folder.filePath(QStringLiteral("job.pdf"));
    {
        // Security and document information are given afterwards, to the whole file.
        PdfDevMode drawing = record;
        drawing.settings.security.userPasswordFlag = 0;
        drawing.settings.security.ownerPasswordFlag = 0;
        ScrivexPaintDevice::DocumentInfo info;
        info.title = QString::fromStdString(title);
        ScrivexPaintDevice device(drawing, path, info);
        if (!device.isValid()) {
            result.error = "the graphics driver refused the settings: " + device.errorString().toStdString();
            return result;
        }
        const double dpi = device.resolution();
        const QSizeF area(device.width(), device.height());
        QPainter painter(&device);
        for (int i = 0; i < source->numPages(); ++i) {
            std::unique_ptr<Poppler::Page> page(source->page(i));
            if (!page) continue;
            if (i > 0) device.newPage();
            // Each page scaled to fit the printable area and centred on it.
            const QSizeF points = page->pageSizeF();
            if (points.isEmpty()) continue;
            const QSizeF pixels = points * (dpi / 72.0);
            const double scale = std::min({1.0, area.width() / pixels.width(), area.height() / pixels.height()});
            painter.save();
            painter.translate((area.width() - pixels.width() * scale) / 2, (area.height() - pixels.height() * scale) / 2);
            painter.scale(scale, scale);
            if (!page->renderToPainter(&painter, dpi, dpi)) {
                painter.restore();
                painter.end();
                result.error = "page " + std::to_string(i + 1) + " could not be drawn";
                return result;
            }
            painter.restore();
        }
        if (!painter.end()) {
            result.error = "the graphics driver failed: " + device.errorString().toStdString();
            return result;
        }
    }
    QFile written(path);
    if (!written.open(QIODevice::ReadOnly)) {
        result.error = "the driver's PDF cannot be read back";
        return result;
    }
    const QByteArray bytes = written.readAll();
    result.pdf.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return result;
}

}  // namespace scrivex::cups
