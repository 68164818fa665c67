// Sets of the values of a small scoped enumeration kept as an integer bit mask (bit n = the value
// with ordinal n), the form in which mark sets are stored in integer fields.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>

template <typename E, std::unsigned_integral Bits> class TEnumSet {
public:
    static constexpr int Width = std::numeric_limits<Bits>::digits;

    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> values)
    {
        for (E value : values)
            Include(value);
    }
    // The set a stored mask holds; bits beyond the set's width are dropped.
    static constexpr TEnumSet FromBits(uint64_t bits)
    {
        TEnumSet set;
        set.FBits = Bits(bits);
        return set;
    }
    constexpr Bits ToBits() const { return FBits; }

    constexpr bool Contains(E value) const { return (FBits & Bit(value)) != 0; }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr TEnumSet& Include(E value)
    {
        FBits = Bits(FBits | Bit(value));
        return *this;
    }
    constexpr TEnumSet& Exclude(E value)
    {
        FBits = Bits(FBits & ~Bit(value));
        return *this;
    }
    friend constexpr TEnumSet operator|(TEnumSet a, TEnumSet b) { return FromBits(a.FBits | b.FBits); }
    friend constexpr TEnumSet operator&(TEnumSet a, TEnumSet b) { return FromBits(a.FBits & b.FBits); }
    constexpr bool operator==(const TEnumSet&) const = default;

private:
    // A value beyond the width has no bit: it is never held.
    static constexpr Bits Bit(E value)
    {
        const auto ordinal = uint64_t(value);
        return ordinal < uint64_t(Width) ? Bits(Bits(1) << ordinal) : Bits(0);
    }
    Bits FBits = 0;
};
