// The book's layout as a style and a style rebuilt as pages and items, with
// the side files of free texts and pictures.
#include "report/BookCanvas.h"

#include "platform/Encoding.h"
#include "platform/SafeFile.h"
#include "report/QtGeometry.h"

#include <QBuffer>

namespace rugolens::report {

// Any book page kind other than kLandscapeKind is stored as a portrait style. Pages are walked in
// order and, within each page, its items in the order Items() gives them, so the k-th free text
// met here is the k-th one SaveSideFiles numbers.
TStyle TBookCanvas::CurrentStyle(uint8_t bookPageKind) const {
    TStyle style;
    style.PageKind = bookPageKind == kLandscapeKind ? kStyleLandscape : kStylePortrait;
    const auto pages = Pages();
    style.PageCount = static_cast<int>(pages.size());
    for (size_t k = 0; k < pages.size(); ++k) {
        for (TReportItem* item : pages[k]->Items()) {
            // Converts the item's bounds from the page's current size to the fixed style page
            // size. LoadStyle applies the reverse mapping, so a saved and reloaded item lands in
            // the same place at any zoom.
            const TRect b = RescaledRect(item->Bounds(), SizeOf(pages[k]), StylePageSize(pages[k]->PageKind));
            style.Items.push_back({item->ClassId, static_cast<int>(k), b.Left, b.Top, b.Width, b.Height});
        }
    }
    return style;
}

std::string TBookCanvas::LoadStyle(const TStyle& style) {
    // Existing pages go first, so a load replaces the book rather than adding to it.
    ClearPages();
    for (int i = 0; i < style.PageCount; ++i) {
        // A PageKind other than portrait or landscape adds no pages at all. This matches
        // ReadStyle, which gives such a style a PageCount of 0.
        if (style.PageKind == kStylePortrait) {
            AddPortraitPage(kPortraitKind);
        } else if (style.PageKind == kStyleLandscape) {
            AddLandscapePage(kLandscapeKind);
        }
    }
    std::string problem;
    int n = 0, texts = 0;
    for (const TStyleItem& s : style.Items) {
        ++n;
        // the k-th free text of a style reads paper/k.bat, where saving put it
        if (s.ClassId == kFreeText) freeTextNumber_ = ++texts;
        TpageCanvas* page = PageAt(s.PageNumber);
        TReportItem* item = page ? CreateItem(s.ClassId) : nullptr;
        freeTextNumber_ = 1;
        if (!item) {
            // The "CompN" name numbers items from 1, as the INI sections do. Items placed before
            // this one stay on their pages.
            problem = "Comp" + std::to_string(n) + ": the item could not be made; the rest of the style is not loaded.";
            break;
        }
        page->InsertItem(item);
        // the style measures items on a page at 100 %
        item->SetBounds(RescaledRect({s.Left, s.Top, s.Width, s.Height}, StylePageSize(page->PageKind), SizeOf(page)));
        page->update();
    }
    return problem;
}

// Counts free texts across pages in the same order as CurrentStyle and LoadStyle, so the k-th text
// is written to k.bat.
std::string SaveSideFiles(TBookCanvas& book) {
    int texts = 0;
    for (TpageCanvas* page : book.Pages()) {
        for (TReportItem* item : page->Items()) {
            std::string what;
            std::error_code e;
            if (auto* text = qobject_cast<TTextMemo*>(item->Widget())) {
                const auto path = book.Source().PaperFile(std::to_string(++texts) + ".bat");
                const QByteArray utf8 = text->toPlainText().toUtf8();
                // The text is converted from UTF-8 with Utf8ToGbk before line ends are widened, so
                // the CR bytes are added to the converted bytes.
                std::string bytes = Utf8ToGbk(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
                // the file keeps DOS line ends, as it is read
                std::string crlf;
                // Each LF gets a CR put before it; for example "a\nb" becomes "a\r\nb".
                for (char c : bytes) {
                    if (c == '\n') crlf += '\r';
                    crlf += c;
                }
                e = WriteFileSafely(path, crlf, &what);
            } else if (auto* image = qobject_cast<TEditImage*>(item->Widget())) {
                QByteArray bmp;
                QBuffer buffer(&bmp);
                buffer.open(QIODevice::WriteOnly);
                image->Picture.save(&buffer, "BMP");
                const auto path = book.Source().PaperFile("picture.bmp");
                e = WriteFileSafely(path, std::string_view(bmp.constData(), static_cast<size_t>(bmp.size())), &what);
            }
            // The first failed write ends the save, and the files already written stay on disk.
            // For items that are neither text nor picture, e stays empty and nothing happens.
            if (e) return "Error " + what + ": " + e.message();
        }
    }
    return {};
}

}  // namespace rugolens::report
