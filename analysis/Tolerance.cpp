/*
 * Reads tolerance text into items and judges measured values against them. ParseTolerance splits
 * the text at each ';' and reads every item as an optional side word, a parameter label, an
 * optional "max" and a limit; on the first item it cannot read it returns no items, with that
 * item's number, text and reason. JudgeItem applies the max or 16 % rule to one item's values, and
 * JudgePart combines the item verdicts into the part's.
 */
#include "analysis/Tolerance.h"

#include "analysis/Parameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace rugolens {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Splits at runs of spaces and tabs: "U  Rz\tmax 6.3" gives U, Rz, max, 6.3, and a blank item
// gives no words.
std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && IsBlank(s[i])) ++i;
        const size_t start = i;
        while (i < s.size() && !IsBlank(s[i])) ++i;
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The label `word` names: exactly, else ignoring case when only one matches.
const std::string* FindParameter(std::string_view word, std::span<const std::string> parameters) {
    // An exact label wins even when another matches ignoring case; a word matching two labels only
    // ignoring case names neither, and the item is refused as unknown.
    for (const std::string& p : parameters)
        if (p == word) return &p;
    const std::string* found = nullptr;
    for (const std::string& p : parameters) {
        if (!SameIgnoringCase(p, word)) continue;
        if (found) return nullptr;
        found = &p;
    }
    return found;
}

// A finite number in C notation ("0.8", "6.3", "-0.5", "+1e-1"), or false.
bool ReadNumber(std::string_view word, double& value) {
    // from_chars takes no leading '+', so one is dropped here; the whole word must be the number,
    // so "0.8mm" and "0,8" fail, and infinities, NaN and out-of-range values are refused.
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    if (word.empty()) return false;
    const char* end = word.data() + word.size();
    const auto r = std::from_chars(word.data(), end, value, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

bool ToleranceItem::Exceeds(double value) const {
    if (!std::isfinite(value)) return true;
    return Side == LimitSide::Upper ? value > Limit : value < Limit;
}

ToleranceParse ParseTolerance(std::string_view text, std::span<const std::string> parameters) {
    ToleranceParse result;
    int number = 0;
    // Every failure clears the items read so far, so a failed parse never returns a partial list.
    auto fail = [&](ToleranceError error, std::string_view item, const std::string& why) {
        result.Limits.Items.clear();
        result.Error = error;
        result.ItemNumber = number;
        result.ItemText = std::string(item);
        result.Message = "item " + std::to_string(number) + " " + Quoted(item) + ": " + why;
        return result;
    };

    size_t start = 0;
    for (;;) {
        ++number;
        const size_t semicolon = text.find(';', start);
        const std::string_view item =
            Trim(text.substr(start, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - start));
        const std::vector<std::string_view> words = Words(item);
        // "Ra 0.8;" ends in an empty second item and fails; only blank text with no ';' at all is
        // reported as an empty tolerance.
        if (words.empty())
            return fail(ToleranceError::Empty, item,
                        number == 1 && semicolon == std::string_view::npos ? "the tolerance is empty"
                                                                           : "the item is empty");
        ToleranceItem t;
        t.Text = std::string(item);
        size_t w = 0;
        if (SameIgnoringCase(words[w], "U") || SameIgnoringCase(words[w], "L")) {
            t.Side = SameIgnoringCase(words[w], "L") ? LimitSide::Lower : LimitSide::Upper;
            ++w;
        }
        // A lone side word leaves nothing to name; "U 0.8" instead reaches FindParameter and is
        // refused as an unknown parameter.
        if (w >= words.size()) return fail(ToleranceError::Malformed, item, "no parameter named");
        const std::string* parameter = FindParameter(words[w], parameters);
        if (!parameter) {
            std::string known;
            for (const std::string& p : parameters) known += (known.empty() ? "" : ", ") + p;
            return fail(ToleranceError::UnknownParameter, item,
                        std::string(words[w]) + " is not a parameter (one of " + known + ")");
        }
        t.Parameter = *parameter;
        ++w;
        if (w < words.size() && SameIgnoringCase(words[w], "max")) {
            t.Rule = ToleranceRule::Max;
            ++w;
        }
        if (w >= words.size()) return fail(ToleranceError::BadValue, item, "no limit value");
        if (!ReadNumber(words[w], t.Limit))
            return fail(ToleranceError::BadValue, item,
                        Quoted(words[w]) + " is not a number (write it with a decimal point, e.g. 0.8)");
        ++w;
        if (w < words.size()) return fail(ToleranceError::Malformed, item, "unexpected " + Quoted(words[w]));
        // Only parameter and side make a duplicate: "Ra 0.8; Ra max 1" fails although the rules
        // differ, while "U Ra 0.8; L Ra 0.2" is accepted.
        for (const ToleranceItem& earlier : result.Limits.Items)
            if (earlier.Parameter == t.Parameter && earlier.Side == t.Side)
                return fail(ToleranceError::Duplicate, item,
                            std::string("a second ") + (t.Side == LimitSide::Upper ? "upper" : "lower") +
                                " limit for " + t.Parameter);
        result.Limits.Items.push_back(std::move(t));
        if (semicolon == std::string_view::npos) break;
        start = semicolon + 1;
    }
    return result;
}

std::vector<std::string> IsoParameterLabels() {
    const TISOparameters set;
    std::vector<std::string> labels;
    for (int i = 0; i < set.Count; ++i) labels.push_back(set.At(i)->label);
    return labels;
}

const char* VerdictName(Verdict v) {
    switch (v) {
    case Verdict::Pass: return "pass";
    case Verdict::Fail: return "fail";
    case Verdict::More: return "more";
    }
    return "more";
}

ItemVerdict JudgeItem(const ToleranceItem& item, std::span<const double> values) {
    const int n = static_cast<int>(values.size());
    // Counts exceeding values among the first min(n, first); a NaN counts as exceeding.
    auto exceeding = [&](int first) {
        int k = 0;
        for (int i = 0; i < std::min(n, first); ++i) k += item.Exceeds(values[static_cast<size_t>(i)]) ? 1 : 0;
        return k;
    };
    ItemVerdict v;
    if (item.Rule == ToleranceRule::Max) {
        v.Exceeding = exceeding(n);
        if (v.Exceeding > 0) v.Result = Verdict::Fail;
        else if (n >= 1) v.Result = Verdict::Pass;
        else v.More = 1;
        return v;
    }
    v.Exceeding = exceeding(12);
    if (v.Exceeding >= 3) {
        v.Result = Verdict::Fail;
        return v;
    }
    // Only v1 is tested: against an upper limit 0.8, v1 = 0.5 lies below 0.56 and passes after one
    // value, unless three of the first 12 already exceed.
    const bool shortcut = n >= 1 && item.Side == LimitSide::Upper && item.Limit > 0 &&
                          std::isfinite(values[0]) && values[0] < 0.7 * item.Limit;
    // n = 6 with one exceeding value among the first 3 and none more among the first 6 passes; n =
    // 5 with the same values asks for more.
    if (shortcut || (n >= 3 && exceeding(3) == 0) || (n >= 6 && exceeding(6) <= 1) || n >= 12) {
        v.Result = Verdict::Pass;  // with n >= 12, k <= 2 here
        return v;
    }
    // The next step above n: n = 0 needs 1, n = 2 needs 1 more for 3, n = 4 needs 2 for 6, n = 7
    // needs 5 for 12; n >= 12 has already passed or failed.
    const int next = n < 1 ? 1 : n < 3 ? 3 : n < 6 ? 6 : 12;
    v.More = next - n;
    return v;
}

PartVerdict JudgePart(const ToleranceLimits& tolerance, std::span<const std::vector<double>> values) {
    PartVerdict part;
    bool anyFail = false, anyMore = false;
    for (size_t i = 0; i < tolerance.Items.size(); ++i) {
        // An item without its list of values is judged on none, which asks for one more value
        // under either rule.
        const std::span<const double> v = i < values.size() ? std::span<const double>(values[i])
                                                            : std::span<const double>();
        const ItemVerdict item = JudgeItem(tolerance.Items[i], v);
        anyFail = anyFail || item.Result == Verdict::Fail;
        if (item.Result == Verdict::More) {
            anyMore = true;
            // The part asks for the largest single request: items needing 1 and 5 more give 5.
            part.More = std::max(part.More, item.More);
        }
        part.Items.push_back(item);
    }
    part.Result = anyFail ? Verdict::Fail : anyMore ? Verdict::More : Verdict::Pass;
    // A failing part reports More = 0 even when other items still asked for values.
    if (part.Result != Verdict::More) part.More = 0;
    return part;
}

}  // namespace rugolens
