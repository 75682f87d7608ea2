#pragma once
// Length-prefixed string[n] fields: one length byte, then n bytes of code
// page 1251 text. The field takes 1 + n bytes; bytes past the length are
// not part of the text.
#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace vz {

// The text of a string[n] field at p, of which `available` bytes are
// present. The length byte is clamped to n and to the bytes present, so a
// damaged or short field never reads past its end. No bytes: empty text.
QString ReadShortString(const uint8_t* p, size_t available, int n);

// Writes `text` as a string[n] field at p (1 + n bytes): cut to n bytes of
// 1251 (unmappable characters become "?"), unused bytes zeroed.
void WriteShortString(uint8_t* p, int n, QStringView text);

// A string[N] kept in its byte form, for in-memory records whose layout
// must match the files and tables they come from.
template <int N>
class ShortString {
    static_assert(N >= 1 && N <= 255, "string[n] holds 1 to 255 characters");

public:
    static constexpr int kCapacity = N;
    static constexpr size_t kFieldSize = size_t(N) + 1;

    ShortString() = default;
    ShortString(QStringView text) { Assign(text); }
    ShortString(const QString& text) { Assign(text); }
    ShortString(const char16_t* text) { Assign(QStringView(text)); }

    // Replaces the text (cut to N bytes of 1251).
    void Assign(QStringView text) { WriteShortString(bytes_.data(), N, text); }

    QString ToString() const { return ReadShortString(bytes_.data(), kFieldSize, N); }
    operator QString() const { return ToString(); }

    // Characters held (the length byte, clamped to N).
    int Length() const { return bytes_[0] > N ? N : bytes_[0]; }
    bool IsEmpty() const { return bytes_[0] == 0; }

    // Copies a field out of a byte image with `available` bytes present;
    // the length byte is clamped as in ReadShortString, the rest zeroed.
    void ReadFrom(const uint8_t* p, size_t available)
    {
        bytes_.fill(0);
        if (available == 0)
            return;
        size_t len = p[0];
        len = std::min(len, size_t(N));
        len = std::min(len, available - 1);
        bytes_[0] = uint8_t(len);
        for (size_t i = 0; i < len; ++i)
            bytes_[1 + i] = p[1 + i];
    }

    // Writes the field's kFieldSize bytes.
    void WriteTo(uint8_t* p) const
    {
        for (size_t i = 0; i < kFieldSize; ++i)
            p[i] = bytes_[i];
    }

    const std::array<uint8_t, kFieldSize>& Bytes() const { return bytes_; }

    friend bool operator==(const ShortString& a, const ShortString& b) = default;

private:
    std::array<uint8_t, kFieldSize> bytes_{};
};

} // namespace vz
