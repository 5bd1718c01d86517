#pragma once
// Signing a hand-made manifest the way varnoq-publish signs one, for tests that need a
// release the publisher would never write (a forged number, a line left out).
#include <string>

namespace tooltest {

// The base64 Ed25519 signature of text with the private key in pemFile, with its line
// end; empty when the key cannot be read.
std::string SignWith(const std::string& pemFile, const std::string& text);

} // namespace tooltest
