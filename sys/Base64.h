#pragma once
// Strict base64 (RFC 4648, standard alphabet, padded): the release key of the
// configuration and the signature file are one such line each.
#include <cstdint>
#include <string>
#include <vector>

// False for anything that is not exactly canonical base64 (wrong length, other
// characters, white space inside, padding in the middle, stray bits in the last digit).
bool DecodeBase64(const std::string& text, std::vector<uint8_t>& bytes);
bool DecodeBase64(const std::wstring& text, std::vector<uint8_t>& bytes);
