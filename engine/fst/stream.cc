/*
 * Places a key before or beyond a bound in unsigned byte order, where a prefix sorts before its
 * extensions.
 */
#include "engine/fst/stream.h"

#include <algorithm>

namespace quarrix::fst::raw {

bool Bound::exceeded_by(Bytes key) const {
    switch (kind_) {
        case BoundKind::Included:
            return std::ranges::lexicographical_compare(key_, key);
        case BoundKind::Excluded:
            // Not less means equal or greater: an excluded `b` is exceeded by `b` itself and by
            // `ba`, but not by `az`.
            return !std::ranges::lexicographical_compare(key, key_);
        case BoundKind::Unbounded:
            return false;
    }
    return false;
}

bool Bound::subceeded_by(Bytes key) const {
    switch (kind_) {
        case BoundKind::Included:
            return std::ranges::lexicographical_compare(key, key_);
        case BoundKind::Excluded:
            return !std::ranges::lexicographical_compare(key_, key);
        case BoundKind::Unbounded:
            return false;
    }
    return false;
}

}  // namespace quarrix::fst::raw
