// A tolerance is typed by a user or read back from wherever it was kept, so
// it may be anything. Reading it either gives items that are whole (a known
// parameter, a finite limit, the item's own text, which reads back to the
// same item) or names the item it could not read; judging the items over
// values taken from the input never leaves the rules' answers.
#include "analysis/ProcessStatistics.h"
#include "analysis/Tolerance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace rugolens;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::string> labels = IsoParameterLabels();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ToleranceParse p = ParseTolerance(text, labels);
    if (!p.Ok()) {
        Check(p.Limits.Items.empty());
        Check(p.ItemNumber >= 1);
        Check(p.Message.rfind("item " + std::to_string(p.ItemNumber) + " \"", 0) == 0);
        return 0;
    }
    Check(!p.Limits.Items.empty());
    std::vector<double> values;
    for (size_t i = 0; i + 8 <= size && values.size() < 16; i += 8) {
        double v;
        std::memcpy(&v, data + i, sizeof v);
        values.push_back(v);
    }
    for (const ToleranceItem& item : p.Limits.Items) {
        Check(std::find(labels.begin(), labels.end(), item.Parameter) != labels.end());
        Check(std::isfinite(item.Limit));
        const ToleranceParse again = ParseTolerance(item.Text, labels);
        Check(again.Ok() && again.Limits.Items.size() == 1);
        Check(again.Limits.Items[0].Parameter == item.Parameter && again.Limits.Items[0].Side == item.Side &&
              again.Limits.Items[0].Rule == item.Rule && again.Limits.Items[0].Limit == item.Limit);
        const ItemVerdict v = JudgeItem(item, values);
        Check(v.Exceeding >= 0 && v.Exceeding <= static_cast<int>(values.size()));
        Check(v.Result == Verdict::More ? v.More >= 1 && v.More <= 12 : v.More == 0);
    }
    const SeriesStatistics s = Summarise(values);
    Check(s.N == static_cast<int>(values.size()));
    return 0;
}
