#include "platform/Ed25519.h"

#include "platform/win32/Sha512.h"

#include <array>
#include <cstring>

// The system's CNG offers no Ed25519, so the check is done here (RFC 8032, section
// 5.1.7), with SHA-512 from CNG: [S]B = R + [k]A with k = SHA-512(R || A || M) mod L,
// S < L, and A and R decoded as points of the curve. Field elements have sixteen
// 16-bit limbs in 64-bit integers (mod p = 2^255 - 19); points use extended coordinates.
// Only public data is handled, so nothing needs constant time.

namespace platform {

namespace {

using Field = std::array<int64_t, 16>;
using Point = std::array<Field, 4>; // X, Y, Z, T with x = X/Z, y = Y/Z, xy = T/Z

// L = 2^252 + 27742317777372353535851937790883648493, the order of the base point.
constexpr uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

void Carry(Field& o) {
    for (int i = 0; i < 16; ++i) {
        o[i] += int64_t{1} << 16;
        const int64_t c = o[i] >> 16;
        o[(i + 1) * (i < 15)] += c - 1 + 37 * (c - 1) * (i == 15);
        o[i] -= c * (int64_t{1} << 16);
    }
}

void Select(Field& p, Field& q, int64_t swap) {
    const int64_t mask = ~(swap - 1);
    for (int i = 0; i < 16; ++i) {
        const int64_t t = mask & (p[i] ^ q[i]);
        p[i] ^= t;
        q[i] ^= t;
    }
}

void Pack(uint8_t (&out)[32], const Field& n) {
    Field t = n;
    Field m{};
    Carry(t);
    Carry(t);
    Carry(t);
    for (int pass = 0; pass < 2; ++pass) {
        m[0] = t[0] - 0xffed;
        for (int i = 1; i < 15; ++i) {
            m[i] = t[i] - 0xffff - ((m[i - 1] >> 16) & 1);
            m[i - 1] &= 0xffff;
        }
        m[15] = t[15] - 0x7fff - ((m[14] >> 16) & 1);
        const int64_t borrow = (m[15] >> 16) & 1;
        m[14] &= 0xffff;
        Select(t, m, 1 - borrow);
    }
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = static_cast<uint8_t>(t[i] & 0xff);
        out[2 * i + 1] = static_cast<uint8_t>(t[i] >> 8);
    }
}

bool Differ(const Field& a, const Field& b) {
    uint8_t x[32];
    uint8_t y[32];
    Pack(x, a);
    Pack(y, b);
    return std::memcmp(x, y, 32) != 0;
}

int Parity(const Field& a) {
    uint8_t d[32];
    Pack(d, a);
    return d[0] & 1;
}

Field Unpack(const uint8_t* n) {
    Field o{};
    for (int i = 0; i < 16; ++i)
        o[i] = n[2 * i] + (int64_t{n[2 * i + 1]} << 8);
    o[15] &= 0x7fff;
    return o;
}

Field Add(const Field& a, const Field& b) {
    Field o;
    for (int i = 0; i < 16; ++i)
        o[i] = a[i] + b[i];
    return o;
}

Field Sub(const Field& a, const Field& b) {
    Field o;
    for (int i = 0; i < 16; ++i)
        o[i] = a[i] - b[i];
    return o;
}

Field Mul(const Field& a, const Field& b) {
    int64_t t[31] = {};
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
            t[i + j] += a[i] * b[j];
    for (int i = 0; i < 15; ++i)
        t[i] += 38 * t[i + 16];
    Field o;
    for (int i = 0; i < 16; ++i)
        o[i] = t[i];
    Carry(o);
    Carry(o);
    return o;
}

Field Square(const Field& a) {
    return Mul(a, a);
}

Field Small(int64_t value) {
    Field o{};
    o[0] = value;
    return o;
}

// a^e for an exponent given as 32 little-endian bytes.
Field Power(const Field& a, const uint8_t (&e)[32]) {
    Field r = Small(1);
    for (int bit = 255; bit >= 0; --bit) {
        r = Square(r);
        if ((e[bit / 8] >> (bit & 7)) & 1)
            r = Mul(r, a);
    }
    return r;
}

Field Invert(const Field& a) {
    uint8_t e[32]; // p - 2 = 2^255 - 21
    std::memset(e, 0xff, sizeof e);
    e[0] = 0xeb;
    e[31] = 0x7f;
    return Power(a, e);
}

Field PowerTwo252Minus3(const Field& a) {
    uint8_t e[32]; // (p - 5) / 8 = 2^252 - 3
    std::memset(e, 0xff, sizeof e);
    e[0] = 0xfd;
    e[31] = 0x0f;
    return Power(a, e);
}

struct Constants {
    Field d;      // -121665 / 121666
    Field d2;     // 2d
    Field sqrtM1; // a square root of -1: 2^((p - 1) / 4)
    Point base;
};

bool DecodeNegated(Point& r, const uint8_t* p, const Constants& k);

const Constants& Curve() {
    static const Constants constants = [] {
        Constants k;
        k.d = Mul(Sub(Small(0), Small(121665)), Invert(Small(121666)));
        k.d2 = Add(k.d, k.d);
        uint8_t e[32]; // (p - 1) / 4 = 2^253 - 5
        std::memset(e, 0xff, sizeof e);
        e[0] = 0xfb;
        e[31] = 0x1f;
        k.sqrtM1 = Power(Small(2), e);
        // The base point: y = 4/5 and the even x. Decoding with the sign bit set gives
        // the negated point, whose x is the even one.
        uint8_t y[32];
        Pack(y, Mul(Small(4), Invert(Small(5))));
        y[31] |= 0x80;
        DecodeNegated(k.base, y, k);
        return k;
    }();
    return constants;
}

void AddPoints(Point& p, const Point& q, const Constants& k) {
    const Field a = Mul(Sub(p[1], p[0]), Sub(q[1], q[0]));
    const Field b = Mul(Add(p[0], p[1]), Add(q[0], q[1]));
    const Field c = Mul(Mul(p[3], q[3]), k.d2);
    Field d = Mul(p[2], q[2]);
    d = Add(d, d);
    const Field e = Sub(b, a);
    const Field f = Sub(d, c);
    const Field g = Add(d, c);
    const Field h = Add(b, a);
    p[0] = Mul(e, f);
    p[1] = Mul(h, g);
    p[2] = Mul(g, f);
    p[3] = Mul(e, h);
}

// [s]q for a scalar of size little-endian bytes.
Point Multiply(Point q, const uint8_t* s, size_t size, const Constants& k) {
    Point p = {Small(0), Small(1), Small(1), Small(0)};
    for (size_t bit = size * 8; bit-- > 0;) {
        if ((s[bit / 8] >> (bit & 7)) & 1) {
            AddPoints(p, q, k);
            AddPoints(q, q, k);
        } else {
            AddPoints(q, p, k);
            AddPoints(p, p, k);
        }
    }
    return p;
}

void Encode(uint8_t (&out)[32], const Point& p) {
    const Field zi = Invert(p[2]);
    Pack(out, Mul(p[1], zi));
    out[31] ^= static_cast<uint8_t>(Parity(Mul(p[0], zi)) << 7);
}

// The point -P for an encoded point P; false when the bytes name no point of the curve.
bool DecodeNegated(Point& r, const uint8_t* p, const Constants& k) {
    r[2] = Small(1);
    r[1] = Unpack(p);
    // A y of p or more is no canonical encoding.
    uint8_t canonical[32];
    Pack(canonical, r[1]);
    if (std::memcmp(canonical, p, 31) != 0 || canonical[31] != (p[31] & 0x7f))
        return false;
    Field num = Square(r[1]);
    Field den = Mul(num, k.d);
    num = Sub(num, r[2]);
    den = Add(r[2], den);
    const Field den2 = Square(den);
    const Field den4 = Square(den2);
    const Field den6 = Mul(den4, den2);
    Field t = Mul(Mul(den6, num), den);
    t = PowerTwo252Minus3(t);
    t = Mul(Mul(Mul(t, num), den), den);
    r[0] = Mul(t, den);
    if (Differ(Mul(Square(r[0]), den), num))
        r[0] = Mul(r[0], k.sqrtM1);
    if (Differ(Mul(Square(r[0]), den), num))
        return false;
    if (Parity(r[0]) == (p[31] >> 7))
        r[0] = Sub(Small(0), r[0]);
    r[3] = Mul(r[0], r[1]);
    return true;
}

// A 64-byte little-endian number reduced mod L into 32 bytes.
void ReduceModOrder(uint8_t (&r)[32], const uint8_t (&h)[64]) {
    int64_t x[64];
    for (int i = 0; i < 64; ++i)
        x[i] = h[i];
    for (int i = 63; i >= 32; --i) {
        int64_t carry = 0;
        int j = i - 32;
        for (; j < i - 12; ++j) {
            x[j] += carry - 16 * x[i] * kOrder[j - (i - 32)];
            carry = (x[j] + 128) >> 8;
            x[j] -= carry * 256;
        }
        x[j] += carry;
        x[i] = 0;
    }
    int64_t carry = 0;
    for (int j = 0; j < 32; ++j) {
        x[j] += carry - (x[31] >> 4) * kOrder[j];
        carry = x[j] >> 8;
        x[j] &= 255;
    }
    for (int j = 0; j < 32; ++j)
        x[j] -= carry * kOrder[j];
    for (int i = 0; i < 32; ++i) {
        x[i + 1] += x[i] >> 8;
        r[i] = static_cast<uint8_t>(x[i] & 255);
    }
}

bool BelowOrder(const uint8_t* s) {
    for (int i = 31; i >= 0; --i) {
        if (s[i] != kOrder[i])
            return s[i] < kOrder[i];
    }
    return false;
}

} // namespace

bool VerifyEd25519Signature(const uint8_t (&publicKey)[kEd25519PublicKeySize],
                            const uint8_t* message, size_t messageSize,
                            const uint8_t (&signature)[kEd25519SignatureSize]) {
    const Constants& k = Curve();
    const uint8_t* encodedR = signature;
    const uint8_t* s = signature + 32;
    Point negatedA;

    if (!BelowOrder(s) || !DecodeNegated(negatedA, publicKey, k))
        return false;
    uint8_t hash[64];
    if (!win32::Sha512({{encodedR, 32}, {publicKey, 32}, {message, messageSize}}, hash))
        return false;
    uint8_t reduced[32];
    ReduceModOrder(reduced, hash);
    // [S]B - [k]A must encode to R exactly.
    Point check = Multiply(negatedA, reduced, sizeof reduced, k);
    AddPoints(check, Multiply(k.base, s, 32, k), k);
    uint8_t encoded[32];
    Encode(encoded, check);
    return std::memcmp(encoded, encodedR, 32) == 0;
}

} // namespace platform
