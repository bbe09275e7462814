#include "pdfengine/Rc4.h"

namespace scrivex {

void Rc4Init(uint8_t s[256], uint8_t* i, uint8_t* j, const uint8_t* key, std::size_t keyLength) {
    static const uint8_t kZero = 0;
    if (keyLength == 0 || key == nullptr) {
        key = &kZero;
        keyLength = 1;
    }
    for (int k = 0; k < 256; ++k) s[k] = uint8_t(k);
    uint8_t x = 0;
    for (int k = 0; k < 256; ++k) {
        x = uint8_t(x + s[k] + key[k % keyLength]);
        const uint8_t t = s[k];
        s[k] = s[x];
        s[x] = t;
    }
    *i = 0;
    *j = 0;
}

uint8_t Rc4Step(uint8_t s[256], uint8_t* i, uint8_t* j, uint8_t input) {
    const uint8_t a = uint8_t(*i + 1);
    const uint8_t b = uint8_t(*j + s[a]);
    const uint8_t t = s[a];
    s[a] = s[b];
    s[b] = t;
    *i = a;
    *j = b;
    return uint8_t(input ^ s[uint8_t(s[a] + s[b])]);
}

void Rc4Crypt(Rc4State& st, const uint8_t* in, uint8_t* out, std::size_t length) {
    // The indexes live in registers for the whole run and go back once: through
    // the state's bytes the compiler would have to store and load them around
    // every byte, since `out` may point anywhere.
    uint8_t* const s = st.s;
    unsigned i = st.i, j = st.j;
    for (std::size_t k = 0; k < length; ++k) {
        i = (i + 1) & 0xFF;
        const unsigned a = s[i];
        j = (j + a) & 0xFF;
        const unsigned b = s[j];
        s[i] = static_cast<uint8_t>(b);
        s[j] = static_cast<uint8_t>(a);
        out[k] = static_cast<uint8_t>(in[k] ^ s[(a + b) & 0xFF]);
    }
    st.i = static_cast<uint8_t>(i);
    st.j = static_cast<uint8_t>(j);
}

void Rc4Clear(Rc4State& st) {
    volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(&st);
    for (std::size_t k = 0; k < sizeof st; ++k) p[k] = 0;
}

}  // namespace scrivex
