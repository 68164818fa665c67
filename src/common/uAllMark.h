// Kinds of norms and resources by specialty (labour, material, machine... road bridges), as
// the pricing data model stores them in one byte; the generic helpers are instantiated over it.
#pragma once

#include <cstdint>

// Ordinals are stored in files: never reorder. dgkUnknown (0) is the "none" value.
enum class TDeGljKind : uint8_t {
    dgkUnknown,
    dgkRg,
    dgkCl,
    dgkJx,
    dgkZc,
    dgkSb,
    dgkMm,
    dgkLs,
    dgkTj,
    dgkAz,
    dgkSz,
    dgkCc,
    dgkFx,
    dgkJs,
    dgkGy,
    dgkGd,
    dgkLy,
    dgkRf,
    dgkSh,
    dgkSy,
    dgkSl,
    dgkSlyh,
    dgkYl,
    dgkZn,
    dgkFg,
    dgkKs,
    dgkGzw,
    dgkBp,
    dgkRq,
    dgkJps,
    dgkLj,
    dgkRy,
    dgkLhSrYh,
    dgkYlLhYh,
    dgkTx,
    dgkGl,
    dgkGlQlJg,
};
// The names are used unqualified throughout; the scoped type keeps them from converting to
// integers by accident (an index and a kind never mix up in a callback).
using enum TDeGljKind;
