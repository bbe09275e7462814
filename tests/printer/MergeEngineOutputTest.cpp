// The engine's own documents — the files the merge really receives — joined
// to an existing PDF, with and without object streams.
#include "PrinterTestSupport.h"
#include "pdfengine/Scrivex1.h"
#include "printer/merge/Scrivex3.h"

#include <cstring>

using namespace printertest;

namespace {

// A document written through the engine's exports: `pages` pages of 200 x 100
// points, each filled with one colour.
void writeEngineDocument(const fs::path& path, int pages, bool objectStreams, int minorVersion) {
    scrivex::DocInfoRecord info{};
    std::u16string out = utf16(path.string());
    std::memcpy(info.outputPath, out.c_str(), (out.size() + 1) * sizeof(char16_t));
    scrivex::JobHandle* job = InitializePDFFile(&info, 1, minorVersion, 1, 0, 0, "", "", nullptr, objectStreams);
    ASSERT_NE(job, nullptr);
    for (int i = 0; i < pages; ++i) {
        BeginNewPage(job, 200, 100);
        DrawSave(job);
        StartRepaint(job, 10, 10, 180, 80);
        EndPaintDraw(job, 0x0000FF);
        SetPath(job, 2);
        EndRepaint(job);
        FinalizeDC(job);
    }
    FreePaintHandler(job);
}

// Page widths in points, in page order.
std::vector<int> pageWidths(const fs::path& pdf) {
    QPDF document;
    document.processFile(pdf.c_str());
    std::vector<int> widths;
    for (auto& page : QPDFPageDocumentHelper(document).getAllPages())
        widths.push_back(static_cast<int>(page.getMediaBox().getArrayItem(2).getNumericValue()));
    return widths;
}

TEST(MergeEngineOutput, JoinsTheEnginesDocuments) {
    for (bool objectStreams : {false, true}) {
        SCOPED_TRACE(objectStreams ? "object streams" : "plain objects");
        TempDir dir;
        fs::path target = dir / "existing.pdf";
        fs::path job = dir / "job.pdf";
        makePdf(target, {"T1"});  // 612 points wide, PDF 1.3
        writeEngineDocument(job, 2, objectStreams, objectStreams ? 5 : 4);
        ASSERT_TRUE(qpdfCheck(job));

        ASSERT_EQ(MergePDF(utf16(job.string()).c_str(), utf16(target.string()).c_str(), 1), 1);
        EXPECT_EQ(pageWidths(target), (std::vector<int>{200, 200, 612}));
        EXPECT_TRUE(qpdfCheck(target));
        // The joined file declares at least the version of the pages it took in.
        std::string header = readFile(target).substr(0, 8);
        EXPECT_GE(header, objectStreams ? "%PDF-1.5" : "%PDF-1.4");
    }
}

}  // namespace
