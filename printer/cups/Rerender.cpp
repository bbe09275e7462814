// The job driver of a PDF job drawn again: the pages are read by poppler and
// drawn on the printer's paint device through RedrawDevice, run by run of
// pages of one paper size, and the runs are joined in order with libqpdf.
#include "printer/cups/Rerender.h"

#include "printer/cups/RedrawDevice.h"
#include "printer/qt/ScrivexPaintDevice.h"

#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <map>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace scrivex::cups {

namespace {

// Poppler's settings are global to the process; its complaints about damaged
// files are left out of the job's log.
void startPoppler() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!globalParams) globalParams = std::make_unique<GlobalParams>();
        globalParams->setErrQuiet(true);
    });
}

// Paper lengths are kept in tenths of a millimetre.
std::int16_t tenthsOfMillimetre(double points) {
    return static_cast<std::int16_t>(std::clamp(std::lround(points * 254.0 / 72.0), 10L, 32767L));
}

bool sameSize(QSizeF a, QSizeF b) {
    return std::abs(a.width() - b.width()) < 0.5 && std::abs(a.height() - b.height()) < 0.5;
}

// A page as it is shown: its crop box, turned by its rotation.
QSizeF shownSize(PDFDoc& doc, int page) {
    QSizeF points(doc.getPageCropWidth(page), doc.getPageCropHeight(page));
    if (doc.getPageRotate(page) % 180 != 0) points.transpose();
    return points.width() >= 1 && points.height() >= 1 ? points : QSizeF(595, 842);
}

// The page's paper set to `points` exactly, its drawing kept at the top left.
void giveSize(QPDFPageObjectHelper& page, QSizeF points) {
    QPDFObjectHandle box = page.getObjectHandle().getKey("/MediaBox");
    if (!box.isArray() || box.getArrayNItems() != 4) return;
    const double height = box.getArrayItem(3).getNumericValue() - box.getArrayItem(1).getNumericValue();
    const double shift = points.height() - height;
    page.getObjectHandle().replaceKey(
        "/MediaBox", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                                                 QPDFObjectHandle::newReal(points.width(), 4),
                                                 QPDFObjectHandle::newReal(points.height(), 4)}));
    if (std::abs(shift) < 0.00005) return;
    QPDFObjectHandle move = QPDFObjectHandle::newStream(
        page.getObjectHandle().getOwningQPDF(), "1 0 0 1 0 " + QUtil::double_to_string(shift, 4) + " cm\n");
    page.addPageContents(move, true);
}

using PageImages = std::vector<RedrawDevice::DrawnImage>;

// The names of the images a page's content paints, in order.
class ImagesPainted : public QPDFObjectHandle::ParserCallbacks {
public:
    std::vector<std::string> names;
    using QPDFObjectHandle::ParserCallbacks::handleObject;
    void handleObject(QPDFObjectHandle object) override {
        if (object.isOperator() && object.getOperatorValue() == "Do" && last_.isName())
            names.push_back(last_.getName());
        last_ = object;
    }
    void handleEOF() override {}

private:
    QPDFObjectHandle last_;
};

// Where the driver wrote an image of JPEG data as JPEG again, with the size it
// was given, the data it came with replace the driver's: the pixels are those
// the driver was given, without a second loss of quality. The images of the
// page are matched with those drawn in their order; a page whose images do not
// match one for one keeps the driver's.
void keepJpegData(QPDFPageObjectHelper& page, const PageImages& drawn) {
    if (std::none_of(drawn.begin(), drawn.end(), [](const auto& d) { return d.jpeg != nullptr; })) return;
    std::map<std::string, QPDFObjectHandle> images = page.getImages();
    ImagesPainted painted;
    page.parseContents(&painted);
    std::vector<QPDFObjectHandle> order;
    for (const std::string& name : painted.names) {
        auto found = images.find(name);
        if (found != images.end()) order.push_back(found->second);
    }
    if (order.size() != drawn.size()) return;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const RedrawDevice::DrawnImage& d = drawn[k];
        QPDFObjectHandle image = order[k];
        QPDFObjectHandle dict = image.getDict();
        if (!d.jpeg || !dict.getKey("/Width").isInteger() || !dict.getKey("/Height").isInteger() ||
            dict.getKey("/Width").getIntValue() != d.width || dict.getKey("/Height").getIntValue() != d.height ||
            !dict.getKey("/Filter").isNameAndEquals("/DCTDecode") || dict.hasKey("/SMask") || dict.hasKey("/Mask") ||
            dict.hasKey("/Decode"))
            continue;
        image.replaceStreamData(*d.jpeg, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        QPDFObjectHandle space = dict.getKey("/ColorSpace");
        // The driver's RGB (or its profile's) stays for RGB data; grey data are grey.
        const bool rgbSpace = space.isNameAndEquals("/DeviceRGB") ||
                              (space.isArray() && space.getArrayNItems() == 2 &&
                               space.getArrayItem(0).isNameAndEquals("/ICCBased") &&
                               space.getArrayItem(1).isStream() &&
                               space.getArrayItem(1).getDict().getKey("/N").isInteger() &&
                               space.getArrayItem(1).getDict().getKey("/N").getIntValue() == 3);
        if (d.components == 1) dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
        else if (!rgbSpace) dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    }
}

// Pages [first, last) of `source`, all of paper `points`, drawn into a new PDF at `path`.
std::string drawRun(PDFDoc& source, int first, int last, QSizeF points, const PdfDevMode& record,
                    const std::string& title, const QString& path, RerenderResult& result, LostText lostText,
                    std::vector<PageImages>& images) {
    // Security and document information are given afterwards, to the whole file.
    PdfDevMode drawing = record;
    drawing.settings.security.userPasswordFlag = 0;
    drawing.settings.security.ownerPasswordFlag = 0;
    drawing.dm.dmFields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_ORIENTATION;
    drawing.dm.dmPaperSize = DMPAPER_USER;
    drawing.dm.dmPaperWidth = tenthsOfMillimetre(points.width());
    drawing.dm.dmPaperLength = tenthsOfMillimetre(points.height());
    drawing.dm.dmOrientation = DMORIENT_PORTRAIT;
    // A page with a size of its own is drawn at 1:1 on paper of that size: no
    // margin shrinks it.
    drawing.settings.margin = 0;
    ScrivexPaintDevice::DocumentInfo info;
    info.title = QString::fromStdString(title);
    ScrivexPaintDevice device(drawing, path, info);
    if (!device.isValid()) return "the graphics driver refused the settings: " + device.errorString().toStdString();
    const double dpi = device.resolution();
    QPainter painter(&device);
    RedrawDevice out(device, painter, source.getXRef());
    out.stopOnLostText(lostText == LostText::Stop);
    for (int i = first; i < last; ++i) {
        if (i > first) out.timed([&] { device.newPage(); });
        // The page on paper of its own size, at 1:1 from its top left corner
        // (the paper is held in tenths of a millimetre; the joined file gets
        // the page's exact size back).
        out.setPlacement(QTransform());
        source.displayPage(&out, i + 1, dpi, dpi, 0, false, true, true, &RedrawDevice::abortCheck, &out);
        images[static_cast<std::size_t>(i)] = out.takeImages();
        if (lostText == LostText::Stop && out.lostText()) {
            result.textWouldBeLost = true;
            return "text of page " + std::to_string(i + 1) + " could only be drawn as outlines";
        }
    }
    bool ended = false;
    out.timed([&] { ended = painter.end(); });
    result.driverSeconds += out.driverSeconds();
    if (!ended || out.failed()) return "the graphics driver failed: " + device.errorString().toStdString();
    return {};
}

}  // namespace

RerenderResult rerender(const std::string& input, const PdfDevMode& record, const std::string& title,
                        const std::string& tempFolder, LostText lostText) {
    RerenderResult result;
    startPoppler();
    // The document reads from the job's bytes, which outlive it.
    auto* stream = new MemStream(input.data(), 0, static_cast<Goffset>(input.size()), Object(objNull));
    PDFDoc source(stream);
    if (!source.isOk()) {
        result.error = source.getErrorCode() == errEncrypted ? "the PDF is locked by a password" : "poppler cannot read it";
        return result;
    }
    if (source.getNumPages() < 1) {
        result.error = "the PDF has no pages";
        return result;
    }

    // The driver writes files: a private folder of the job's user holds them.
    QTemporaryDir folder(QString::fromStdString(tempFolder) + QStringLiteral("/scrivex-XXXXXX"));
    if (!folder.isValid()) {
        result.error = "no temporary folder in " + tempFolder;
        return result;
    }

    // A document of the driver has one paper: each run of pages of the same
    // size is drawn on its own, and the runs are joined in order.
    std::vector<QString> parts;
    const int pages = source.getNumPages();
    std::vector<PageImages> images(static_cast<std::size_t>(pages));
    for (int first = 0; first < pages;) {
        const QSizeF points = shownSize(source, first + 1);
        int last = first + 1;
        while (last < pages && sameSize(shownSize(source, last + 1), points)) ++last;
        parts.push_back(folder.filePath(QStringLiteral("part-%1.pdf").arg(parts.size())));
        try {
            result.error =
                drawRun(source, first, last, points, record, title, parts.back(), result, lostText, images);
        } catch (const std::exception& e) {
            result.error = std::string("the pages could not be drawn: ") + e.what();
        }
        if (!result.error.empty()) return result;
        first = last;
    }

    const auto joining = std::chrono::steady_clock::now();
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
        // Each page gets the exact size of the page it was drawn from, its drawing
        // kept in place from the top left corner.
        // JPEG data the settings would not change are kept as they came.
        std::vector<QPDFPageObjectHelper> drawn = pages.getAllPages();
        const bool jpegKept = record.settings.colourMode <= 1;
        for (std::size_t i = 0; i < drawn.size() && static_cast<int>(i) < source.getNumPages(); ++i) {
            giveSize(drawn[i], shownSize(source, static_cast<int>(i) + 1));
            if (jpegKept) keepJpegData(drawn[i], images[i]);
        }
        QPDFWriter writer(joined);
        writer.setOutputMemory();
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        result.pdf.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception& e) {
        result.error = std::string("the drawn pages could not be joined: ") + e.what();
    }
    result.joinSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - joining).count();
    return result;
}

}  // namespace scrivex::cups
