// The PDF RunLengthDecode format: a length byte n followed by n + 1 literal bytes
// (n 0..127), or by one byte repeated 257 - n times (n 129..255); 128 ends the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace scrivex {

class RunLengthCoder {
public:
    static constexpr std::size_t kBlock = 2048;

    void write(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& out);
    // Codes what is left and writes the end-of-data byte.
    void finish(std::vector<std::uint8_t>& out);

private:
    // Codes the block from its start; with `last` false a run that reaches the end
    // of the block unfinished stays for the next pass.
    void code(bool last, std::vector<std::uint8_t>& out);

    std::uint8_t block_[kBlock];
    std::size_t used_ = 0;
};

} // namespace scrivex
