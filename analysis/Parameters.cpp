/*
 * Builds the parameter objects and the five display sets and prints a set as fixed-width text.
 * Each set owns its objects in a vector and shows some of them, in order, through a 21-slot List
 * of non-owning pointers. Lookup by class goes through every owned object, the unlisted ones
 * included, while position lookup sees only the list. Printing pads fields by GBK byte width, not
 * by character count.
 */
#include "analysis/Parameters.h"

#include "platform/Encoding.h"

#include <cstdio>

namespace rugolens {

std::unique_ptr<Tparameter> MakeParameter(ParameterKind kind) {
    switch (kind) {
    case ParameterKind::Ra: return std::make_unique<TRa>();
    case ParameterKind::Rz: return std::make_unique<TRz>();
    case ParameterKind::R3z: return std::make_unique<TR3z>();
    case ParameterKind::Ryi: return std::make_unique<TRyi>();
    case ParameterKind::Ryd: return std::make_unique<TRyd>();
    case ParameterKind::Rt: return std::make_unique<TRt>();
    case ParameterKind::Rp: return std::make_unique<TRp>();
    case ParameterKind::Rv: return std::make_unique<TRv>();
    case ParameterKind::S: return std::make_unique<TS>();
    case ParameterKind::Sm: return std::make_unique<TSm>();
    case ParameterKind::Sk: return std::make_unique<TSk>();
    case ParameterKind::Rku: return std::make_unique<TRku>();
    case ParameterKind::Rq: return std::make_unique<TRq>();
    case ParameterKind::RzJIS: return std::make_unique<TRzJIS>();
    case ParameterKind::Ryy: return std::make_unique<TRyy>();
    case ParameterKind::Rpc: return std::make_unique<TRpc>();
    case ParameterKind::mr1: return std::make_unique<Tmr1>();
    case ParameterKind::mr2: return std::make_unique<Tmr2>();
    case ParameterKind::Rvk: return std::make_unique<TRvk>();
    case ParameterKind::Rpk: return std::make_unique<TRpk>();
    case ParameterKind::Rmax: return std::make_unique<TRmax>();
    case ParameterKind::Rk: return std::make_unique<TRk>();
    }
    // Reached only for a value outside the enumerators.
    return nullptr;
}

int GbkWidth(const std::string& text) {
    bool ascii = true;
    // Pure ASCII has the same length in UTF-8 and GBK, so the conversion is skipped.
    for (unsigned char c : text) ascii = ascii && c < 0x80;
    return static_cast<int>(ascii ? text.size() : Utf8ToGbk(text).size());
}

std::string PadRightGbk(const std::string& text, int width) {
    const int have = GbkWidth(text);
    // Never truncates: a text already at least `width` wide comes back unchanged; "Ra" at width 6
    // gets four blanks.
    return have >= width ? text : text + std::string(static_cast<size_t>(width - have), ' ');
}

Tparameter* Tparameters::AddListed(ParameterKind kind, const char* label) {
    Tparameter* p = AddUnlisted(kind);
    if (label) p->label = label;
    // Past 21 entries the object is still owned and found by Find, but not shown.
    if (Count < kListSize) List[static_cast<size_t>(Count++)] = p;
    return p;
}

Tparameter* Tparameters::AddUnlisted(ParameterKind kind) {
    owned_.push_back(MakeParameter(kind));
    return owned_.back().get();
}

Tparameter* Tparameters::Find(ParameterKind kind) const {
    for (const auto& p : owned_)
        if (p->Kind() == kind) return p.get();
    return nullptr;
}

Tparameter* Tparameters::At(int i) const {
    return i >= 0 && i < Count ? List[static_cast<size_t>(i)] : nullptr;
}

void Tparameters::PrintParameters(int p, int c, std::string& text) const {
    if (p <= 0) return;
    if (c > Count) c = Count;
    if (c < 0) c = 0;
    // p 3 and c 7 give rows of entries 0-2, 3-5 and 6; c 6 gives a third row holding only "\r\n".
    for (int r = 0; r <= c / p; ++r) {
        for (int i = r * p; i < r * p + p && i < c; ++i) {
            const Tparameter* e = List[static_cast<size_t>(i)];
            char number[64];
            // A value of 1.234 prints as "   1.234", eight columns wide.
            std::snprintf(number, sizeof number, "%8.3f", e->value);
            text += PadRightGbk(e->label, 6);
            text += " =";
            text += number;
            text += PadRightGbk(e->unit, 12);
        }
        text += "\r\n";
    }
}

TKX160parameters::TKX160parameters() {
    using K = ParameterKind;
    for (K k : {K::Ra, K::R3z, K::Rv, K::Rp, K::Rt, K::Rz, K::S, K::Sk, K::Sm, K::Rq, K::RzJIS,
                K::Ryy, K::Rku, K::Rpc, K::Rk, K::Rpk, K::Rvk, K::mr1, K::mr2, K::Ryi, K::Rmax})
        AddListed(k);
    // Fills all 21 list slots; Ryd stays reachable only through Find.
    AddUnlisted(K::Ryd);
}

TISOparameters::TISOparameters() {
    using K = ParameterKind;
    AddListed(K::Ra);
    AddListed(K::Rq);
    AddListed(K::Rz);
    AddListed(K::Rt);
    AddListed(K::Rp);
    AddListed(K::Rv);
    AddListed(K::S, "RS");
    AddListed(K::Sm, "Rsm");
    AddListed(K::Sk, "Rsk");
    for (K k : {K::R3z, K::Ryy, K::RzJIS, K::Rku, K::Rpc, K::Rk, K::Rpk, K::Rvk, K::mr1, K::mr2})
        AddListed(k);
}

TANSIparameters::TANSIparameters() {
    using K = ParameterKind;
    AddListed(K::Ra);
    AddListed(K::Rq);
    AddListed(K::Rz);
    // Two Ryi objects: Find(Ryi) on this set returns the one labelled "Rmax".
    AddListed(K::Ryi, "Rmax");
    AddListed(K::Ryi, "Rt");
    AddListed(K::S, "RS");
    AddListed(K::Sm, "RSm");
}

TDINparameters::TDINparameters() {
    using K = ParameterKind;
    AddListed(K::Ra);
    AddListed(K::Rq);
    // The Ryd object carries the caption "Rz"; the two Rt objects differ only by label, so
    // Find(Rt) returns the "Ry" one.
    AddListed(K::Ryd, "Rz");
    AddListed(K::Rt, "Ry");
    AddListed(K::Rt, "Rmax");
    AddListed(K::S, "RS");
    AddListed(K::Sm, "Sm");
}

TJISparameters::TJISparameters() {
    using K = ParameterKind;
    AddListed(K::Ra);
    AddListed(K::Rq);
    AddListed(K::Rz);
    AddListed(K::R3z);
    AddListed(K::Ryi, "Ry");
    AddListed(K::Rt);
    AddListed(K::Rp);
    AddListed(K::S, "RS");
    AddListed(K::Sm, "RSm");
}

}  // namespace rugolens
