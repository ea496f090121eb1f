#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace QwenRuntime::Detail {

// The byte-level BPE tokenizer of the Qwen models: "vocab.json" maps each
// token's text (bytes written as the printable characters of the byte-level
// alphabet) to its id, "merges.txt" lists the merges by rank. Special
// tokens come from "tokenizer_config.json" or "tokenizer.json" when
// present; decoding leaves them out.
class Tokenizer {
public:
    explicit Tokenizer(const std::filesystem::path& folder); // throws Error

    // The ids of plain text (no special tokens in it).
    std::vector<std::int32_t> encode(const std::string& text) const;
    // The bytes of the tokens; special and unknown ids give nothing.
    std::string decode(const std::vector<std::int32_t>& tokens) const;

private:
    std::vector<std::int32_t> encodeWord(const std::string& bytes) const;

    std::unordered_map<std::string, std::int32_t> m_ids;
    std::vector<std::string> m_bytes; // by id: the token's bytes
    std::vector<bool> m_special; // by id
    std::map<std::pair<std::string, std::string>, int> m_ranks;
};

} // namespace QwenRuntime::Detail
