// Combinators hold term scorers by value and other scorers boxed; this reaches either.
#pragma once

#include <memory>

#include "engine/query/scorer.h"

namespace quarrix {

// A scorer held by value keeps its own type, so that calls on a final type are direct.
template <class S>
S& scorer_ref(S& scorer) {
    return scorer;
}

template <class S>
Scorer& scorer_ref(std::unique_ptr<S>& scorer) {
    return *scorer;
}

template <class S>
const Scorer& scorer_ref(const std::unique_ptr<S>& scorer) {
    return *scorer;
}

template <class S>
const S& scorer_ref(const S& scorer) {
    return scorer;
}

}  // namespace quarrix
