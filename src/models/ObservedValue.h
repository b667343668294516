#pragma once

#include <utility>

namespace zorvik {

// Gives an observed field its new value; true when the value differed, so
// that its owner sends its change notice. The one rule for every observed
// value of the models.
template <class T>
bool assignIfChanged(T& field, T value) {
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace zorvik
