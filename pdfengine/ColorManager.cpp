#include "pdfengine/ColorManager.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

namespace scrivex {

namespace fs = std::filesystem;

namespace {

// Larger files are not colour profiles worth embedding; skipping them keeps a
// stray big file in a colour directory from being read whole.
constexpr std::uintmax_t kMaxProfileBytes = 16u << 20;

std::vector<uint8_t> ReadWholeFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return {};  // never open FIFOs or devices
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size < 128 || size > kMaxProfileBytes) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return {};
    return bytes;
}

std::vector<uint8_t> SaveProfile(cmsHPROFILE h) {
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(h, nullptr, &size) || size == 0) return {};
    std::vector<uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(h, bytes.data(), &size)) return {};
    bytes.resize(size);
    return bytes;
}

uint16_t Widen(uint8_t v) { return static_cast<uint16_t>(v * 257); }
uint8_t Narrow(uint16_t v) { return static_cast<uint8_t>((v * 255u + 32767u) / 65535u); }

cmsUInt32Number RgbToRgbIntent(int intent) {
    switch (intent) {
    case 1: return INTENT_SATURATION;
    case 2: return INTENT_RELATIVE_COLORIMETRIC;
    case 3: return INTENT_PERCEPTUAL;
    default: return INTENT_ABSOLUTE_COLORIMETRIC;
    }
}

cmsUInt32Number ToCmykIntent(int intent) {
    return (intent >= 0 && intent <= 3) ? static_cast<cmsUInt32Number>(intent) : INTENT_PERCEPTUAL;
}

fs::path UserProfileDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "icc";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return fs::path(home) / ".local/share/icc";
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// IccProfile

IccProfile::~IccProfile() {
    if (handle_ != nullptr) cmsCloseProfile(static_cast<cmsHPROFILE>(handle_));
}

IccProfile::IccProfile(IccProfile&& other) noexcept
    : handle_(other.handle_), bytes_(std::move(other.bytes_)), path_(std::move(other.path_)) {
    other.handle_ = nullptr;
}

IccProfile& IccProfile::operator=(IccProfile&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) cmsCloseProfile(static_cast<cmsHPROFILE>(handle_));
        handle_ = other.handle_;
        bytes_ = std::move(other.bytes_);
        path_ = std::move(other.path_);
        other.handle_ = nullptr;
    }
    return *this;
}

IccProfile IccProfile::FromMemory(std::vector<uint8_t> bytes) {
    IccProfile p;
    if (bytes.empty()) return p;
    p.handle_ = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (p.handle_ != nullptr) p.bytes_ = std::move(bytes);
    return p;
}

IccProfile IccProfile::FromFile(const fs::path& path) {
    IccProfile p = FromMemory(ReadWholeFile(path));
    if (p) p.path_ = path;
    return p;
}

IccProfile IccProfile::BuiltInSrgb() {
    IccProfile p;
    p.handle_ = cmsCreate_sRGBProfile();
    if (p.handle_ != nullptr) p.bytes_ = SaveProfile(static_cast<cmsHPROFILE>(p.handle_));
    return p;
}

std::string IccProfile::Description() const {
    if (handle_ == nullptr) return {};
    const auto h = static_cast<cmsHPROFILE>(handle_);
    const cmsUInt32Number size = cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", nullptr, 0);
    if (size == 0) return {};
    std::string text(size, '\0');
    cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text.data(), size);
    text.resize(strnlen(text.data(), text.size()));
    return text;
}

std::optional<IccSpace> IccProfile::Space() const {
    if (handle_ == nullptr) return std::nullopt;
    const auto h = static_cast<cmsHPROFILE>(handle_);
    switch (cmsGetDeviceClass(h)) {
    case cmsSigLinkClass:
    case cmsSigAbstractClass:
    case cmsSigNamedColorClass: return std::nullopt;
    default: break;
    }
    switch (cmsGetColorSpace(h)) {
    case cmsSigRgbData: return IccSpace::Rgb;
    case cmsSigCmykData: return IccSpace::Cmyk;
    default: return std::nullopt;
    }
}

// ---------------------------------------------------------------------------
// Directories and lookup

std::vector<fs::path> ColorProfileDirectories() {
    std::vector<fs::path> dirs;
    if (const char* list = std::getenv("SCRIVEX_ICC_DIRS"); list != nullptr && list[0] != '\0') {
        std::string_view rest(list);
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            const std::string_view item = rest.substr(0, colon);
            if (!item.empty()) dirs.emplace_back(std::string(item));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        return dirs;
    }
    dirs.emplace_back("/usr/share/color/icc");
    dirs.emplace_back("/usr/local/share/color/icc");
    if (fs::path user = UserProfileDirectory(); !user.empty()) dirs.push_back(std::move(user));
    return dirs;
}

std::vector<fs::path> ListProfileCandidates(const std::vector<fs::path>& directories) {
    std::vector<fs::path> all;
    for (const auto& dir : directories) {
        std::vector<fs::path> files;
        std::error_code ec;
        // Directory symlinks are not followed, so a link loop cannot trap the search.
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code typeEc;
            if (it->is_regular_file(typeEc)) files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        all.insert(all.end(), files.begin(), files.end());
    }
    return all;
}

IccProfile FindProfile(std::string_view description, std::optional<IccSpace> space,
                       const std::vector<fs::path>& directories) {
    IccProfile found;
    ForEachProfile(directories, [&](IccProfile& profile) {
        if (space && profile.Space() != space) return true;
        if (profile.Description() != description) return true;
        found = std::move(profile);
        return false;
    });
    return found;
}

IccProfile FindProfile(std::string_view description, std::optional<IccSpace> space) {
    return FindProfile(description, space, ColorProfileDirectories());
}

IccProfile OpenDisplayProfile() {
    const char* configured = std::getenv("SCRIVEX_DISPLAY_PROFILE");
    if (configured == nullptr || configured[0] == '\0') return IccProfile::BuiltInSrgb();
    IccProfile p = IccProfile::FromFile(configured);
    if (!p || p.Space() != IccSpace::Rgb) return {};
    return p;
}

std::optional<std::string> DisplayProfileDescription() {
    IccProfile p = OpenDisplayProfile();
    if (!p) return std::nullopt;
    std::string d = p.Description();
    if (d.empty()) return std::nullopt;
    return d;
}

int SetIccProfileDirExport(char* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity == 0) return 0;
    const std::optional<std::string> d = DisplayProfileDescription();
    if (!d) return 0;
    const std::size_t n = std::min(d->size(), capacity - 1);
    std::memcpy(buffer, d->data(), n);
    buffer[n] = '\0';
    return 1;
}

int AddColorProfileExport(ProfileListCallback rgb, ProfileListCallback cmyk, uintptr_t context) {
    const std::optional<std::string> display = DisplayProfileDescription();
    if (!display) return 0;
    ForEachProfile(ColorProfileDirectories(), [&](IccProfile& profile) {
        const std::string d = profile.Description();
        if (d.empty()) return true;
        if (profile.Space() == IccSpace::Rgb) {
            if (rgb != nullptr && d != *display) rgb(context, d.c_str());
        } else if (cmyk != nullptr) {
            cmyk(context, d.c_str());
        }
        return true;
    });
    return 1;
}

// ---------------------------------------------------------------------------
// ColorManager

ColorManager::~ColorManager() { Release(); }

void ColorManager::Release() {
    if (colourTransform_ != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(colourTransform_));
    colourTransform_ = nullptr;
    display_ = IccProfile();
    target_ = IccProfile();
    embedded_.clear();
}

int ColorManager::Setup(int mode, int intent, std::string_view rgbName, std::string_view cmykName) {
    Release();
    mode_ = kDeviceRgb;
    intent_ = intent;
    rgbName_ = std::string(rgbName);
    cmykName_ = std::string(cmykName);
    if (mode < kDisplayProfile || mode > kCmykProfile) return mode_;
    if (!Build(mode, intent) || embedded_.empty()) {
        Release();
        return mode_;
    }
    mode_ = mode;
    return mode_;
}

bool ColorManager::Build(int mode, int intent) {
    display_ = OpenDisplayProfile();
    if (!display_) return false;

    switch (mode) {
    case kDisplayProfile: {
        const std::string displayName = display_.Description();
        if (displayName.empty()) return false;
        rgbName_ = displayName;
        embedded_ = display_.Bytes();
        return true;
    }

    case kRgbProfile: {
        target_ = FindProfile(rgbName_, IccSpace::Rgb);
        if (!target_) return false;
        // The colours are written in the embedded profile's space, so they go from
        // sRGB straight to it.
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        if (srgb == nullptr) return false;
        colourTransform_ = cmsCreateTransform(srgb, TYPE_RGB_16, static_cast<cmsHPROFILE>(target_.handle()),
                                              TYPE_RGB_16, RgbToRgbIntent(intent), 0);
        cmsCloseProfile(srgb);
        embedded_ = target_.Bytes();
        return colourTransform_ != nullptr;
    }

    case kCmykProfile:
        target_ = FindProfile(cmykName_, IccSpace::Cmyk);
        if (!target_) return false;
        colourTransform_ = cmsCreateTransform(static_cast<cmsHPROFILE>(display_.handle()), TYPE_RGB_16,
                                              static_cast<cmsHPROFILE>(target_.handle()), TYPE_CMYK_16,
                                              ToCmykIntent(intent), cmsFLAGS_HIGHRESPRECALC);
        embedded_ = target_.Bytes();
        return colourTransform_ != nullptr;
    }
    return false;
}

int ColorManager::components() const {
    switch (mode_) {
    case kDisplayProfile:
    case kRgbProfile: return 3;
    case kCmykProfile: return 4;
    default: return 0;
    }
}

std::array<uint8_t, 3> ColorManager::TranslateRGB(uint8_t r, uint8_t g, uint8_t b) const {
    if (mode_ != kRgbProfile || colourTransform_ == nullptr) return {r, g, b};
    const uint16_t in[3] = {Widen(r), Widen(g), Widen(b)};
    uint16_t out[3] = {};
    cmsDoTransform(static_cast<cmsHTRANSFORM>(colourTransform_), in, out, 1);
    return {Narrow(out[0]), Narrow(out[1]), Narrow(out[2])};
}

std::array<uint8_t, 4> ColorManager::TranslateToCMYK(uint8_t r, uint8_t g, uint8_t b) const {
    if (mode_ != kCmykProfile || colourTransform_ == nullptr) {
        const uint8_t k = static_cast<uint8_t>(255 - std::max({r, g, b}));
        return {static_cast<uint8_t>(255 - r - k), static_cast<uint8_t>(255 - g - k),
                static_cast<uint8_t>(255 - b - k), k};
    }
    const uint16_t in[3] = {Widen(r), Widen(g), Widen(b)};
    uint16_t out[4] = {};
    cmsDoTransform(static_cast<cmsHTRANSFORM>(colourTransform_), in, out, 1);
    return {Narrow(out[0]), Narrow(out[1]), Narrow(out[2]), Narrow(out[3])};
}

std::vector<uint8_t> ColorManager::TranslateBitmap(const uint8_t* xrgb, std::size_t width,
                                                   std::size_t height) const {
    const std::size_t pixels = width * height;
    std::vector<uint8_t> out(pixels * 4, 0);
    if (xrgb == nullptr || pixels == 0) return out;
    // Through the same 16-bit transform as single colours, so that a fill and an
    // image pixel of one colour come out equal.
    constexpr std::size_t kChunk = 4096;
    uint16_t in16[kChunk * 3];
    uint16_t out16[kChunk * 3];
    const bool translate = mode_ == kRgbProfile && colourTransform_ != nullptr;
    for (std::size_t start = 0; start < pixels; start += kChunk) {
        const std::size_t n = std::min(kChunk, pixels - start);
        const uint8_t* in = xrgb + 4 * start;
        uint8_t* dst = out.data() + 4 * start;
        if (!translate) {
            for (std::size_t k = 0; k < n; ++k) std::memcpy(dst + 4 * k + 1, in + 4 * k + 1, 3);
            continue;
        }
        for (std::size_t k = 0; k < n; ++k) {
            for (int c = 0; c < 3; ++c) in16[3 * k + c] = Widen(in[4 * k + 1 + c]);
        }
        cmsDoTransform(static_cast<cmsHTRANSFORM>(colourTransform_), in16, out16, static_cast<cmsUInt32Number>(n));
        for (std::size_t k = 0; k < n; ++k) {
            for (int c = 0; c < 3; ++c) dst[4 * k + 1 + c] = Narrow(out16[3 * k + c]);
        }
    }
    return out;
}

std::vector<uint8_t> ColorManager::TranslateBitmapToCMYK(const uint8_t* xrgb, std::size_t pixelCount) const {
    std::vector<uint8_t> out(pixelCount * 4, 0);
    if (xrgb == nullptr) return out;
    constexpr std::size_t kChunk = 4096;
    uint16_t in16[kChunk * 3];
    uint16_t out16[kChunk * 4];
    for (std::size_t start = 0; start < pixelCount; start += kChunk) {
        const std::size_t n = std::min(kChunk, pixelCount - start);
        if (mode_ != kCmykProfile || colourTransform_ == nullptr) {
            for (std::size_t k = 0; k < n; ++k) {
                const uint8_t* p = xrgb + 4 * (start + k);
                const auto c = TranslateToCMYK(p[1], p[2], p[3]);
                std::memcpy(&out[4 * (start + k)], c.data(), 4);
            }
            continue;
        }
        for (std::size_t k = 0; k < n; ++k) {
            const uint8_t* p = xrgb + 4 * (start + k);
            in16[3 * k] = Widen(p[1]);
            in16[3 * k + 1] = Widen(p[2]);
            in16[3 * k + 2] = Widen(p[3]);
        }
        cmsDoTransform(static_cast<cmsHTRANSFORM>(colourTransform_), in16, out16, static_cast<cmsUInt32Number>(n));
        for (std::size_t k = 0; k < 4 * n; ++k) out[4 * start + k] = Narrow(out16[k]);
    }
    return out;
}

}  // namespace scrivex
