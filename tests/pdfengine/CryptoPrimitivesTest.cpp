#include "pdfengine/Md5.h"
#include "pdfengine/Rc4.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace scrivex;

namespace {

std::string Hex(const uint8_t* p, std::size_t n) {
    std::string s;
    char b[3];
    for (std::size_t k = 0; k < n; ++k) {
        std::snprintf(b, sizeof b, "%02x", p[k]);
        s += b;
    }
    return s;
}
std::string Hex(const Md5Digest& d) { return Hex(d.data(), d.size()); }

std::vector<uint8_t> Unhex(const std::string& h) {
    std::vector<uint8_t> out;
    for (std::size_t k = 0; k + 1 < h.size(); k += 2) out.push_back(uint8_t(std::stoi(h.substr(k, 2), nullptr, 16)));
    return out;
}

}  // namespace

TEST(Md5, KnownAnswers) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const std::vector<Case> cases = {
        // The test suite of the MD5 definition.
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Lengths around the padding boundary: the length field fits (55), spills
        // into a second block (56), and whole blocks (64, 128).
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
        {std::string(128, 'a'), "e510683b3f5ffe4093d021808bc6ff70"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(Md5::Digest(c.input)), c.digest) << "length " << c.input.size();
    }
}

TEST(Md5, PiecewiseUpdatesMatchOneShot) {
    std::string text;
    for (int k = 0; k < 300; ++k) text += char('A' + k % 53);
    const Md5Digest whole = Md5::Digest(text);
    for (std::size_t split = 0; split <= text.size(); split += 7) {
        Md5 md5;
        md5.Update(text.data(), split);
        md5.Update(nullptr, 0);
        md5.Update(text.data() + split, text.size() - split);
        EXPECT_EQ(md5.Final(), whole) << "split at " << split;
    }
    // Final resets: the object can hash the next message.
    Md5 md5;
    md5.Update("junk");
    (void)md5.Final();
    md5.Update("abc");
    EXPECT_EQ(Hex(md5.Final()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Rc4, PlaintextVectors) {
    struct Case {
        std::string key, plain;
        const char* cipher;
    };
    const std::vector<Case> cases = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
    };
    for (const auto& c : cases) {
        Rc4State st;
        Rc4Init(st, reinterpret_cast<const uint8_t*>(c.key.data()), c.key.size());
        std::vector<uint8_t> data(c.plain.begin(), c.plain.end());
        Rc4Crypt(st, data.data(), data.data(), data.size());
        EXPECT_EQ(Hex(data.data(), data.size()), c.cipher) << c.key;

        // The same key decrypts again, the stream continued across two calls
        // as the writer continues it across the chunks of a stream.
        Rc4Init(st, reinterpret_cast<const uint8_t*>(c.key.data()), c.key.size());
        Rc4Crypt(st, data.data(), data.data(), 3);
        Rc4Crypt(st, data.data() + 3, data.data() + 3, data.size() - 3);
        EXPECT_EQ(std::string(data.begin(), data.end()), c.plain);
    }
}

TEST(Rc4, KeystreamAtOffsets) {
    // Keystream bytes of the published RC4 test vector set at chosen offsets.
    struct Case {
        const char* key;
        std::size_t offset;
        const char* keystream;
    };
    const std::vector<Case> cases = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {"0102030405", 1008, "45129048e6a0ed0b56b490338f078da5"},
        {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
        {"0102030405060708", 0, "97ab8a1bf0afb96132f2f67258da15a8"},
        {"0102030405060708", 3056, "26b51ea37df8e1d6f76fc3b66a7429b3"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
        {"0102030405060708090a0b0c0d0e0f10", 496, "b6d1e6c4a5e4771cad79538df295fb11"},
        {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> key = Unhex(c.key);
        Rc4State st;
        Rc4Init(st, key.data(), key.size());
        for (std::size_t k = 0; k < c.offset; ++k) Rc4Step(st, 0);
        uint8_t ks[16];
        for (auto& b : ks) b = Rc4Step(st, 0);
        EXPECT_EQ(Hex(ks, 16), c.keystream) << c.key << " @" << c.offset;
    }
}

TEST(Rc4, SplitStateApiDrivesCallerBuffers) {
    // The object-level exports hand the permutation and the two indexes separately.
    const uint8_t key[] = {'K', 'e', 'y'};
    uint8_t s[256];
    uint8_t i = 7, j = 9;
    Rc4Init(s, &i, &j, key, sizeof key);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(j, 0);
    const std::string plain = "Plaintext";
    std::string out;
    for (char c : plain) out += char(Rc4Step(s, &i, &j, uint8_t(c)));
    EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(out.data()), out.size()), "bbf316e8d940af0ad3");
    EXPECT_EQ(i, plain.size());
}
