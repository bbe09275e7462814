#pragma once
// RC4 stream cipher, as the PDF standard security handler (revision 3) uses it.
//
// The state is kept in the layout the object-level exports hand around: a
// 256-byte permutation followed by the two indexes i and j. The free functions
// take the three parts separately so that an outside writer's own buffers can be
// driven directly.

#include <cstddef>
#include <cstdint>

namespace scrivex {

struct Rc4State {
    uint8_t s[256];
    uint8_t i;
    uint8_t j;
};
static_assert(sizeof(Rc4State) == 258, "RC4 state is the permutation followed by i and j");

// Key scheduling: fills the permutation from the key and sets i = j = 0.
// A key length of 0 is treated as a one-byte zero key (RC4 needs at least one byte).
void Rc4Init(uint8_t s[256], uint8_t* i, uint8_t* j, const uint8_t* key, std::size_t keyLength);

// One byte step: i := i + 1; j := j + S[i]; swap; returns input XOR S[S[i] + S[j]].
uint8_t Rc4Step(uint8_t s[256], uint8_t* i, uint8_t* j, uint8_t input);

inline void Rc4Init(Rc4State& st, const uint8_t* key, std::size_t keyLength) {
    Rc4Init(st.s, &st.i, &st.j, key, keyLength);
}
inline uint8_t Rc4Step(Rc4State& st, uint8_t input) { return Rc4Step(st.s, &st.i, &st.j, input); }

// Encrypts or decrypts `length` bytes in place (`out` may equal `in`).
void Rc4Crypt(Rc4State& st, const uint8_t* in, uint8_t* out, std::size_t length);

// Overwrites the state with zeros.
void Rc4Clear(Rc4State& st);

}  // namespace scrivex
