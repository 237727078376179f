// Run-time identification of the concrete type behind a boxed scorer or query: the boolean
// query asks whether all its optional clauses are term scorers before it picks block-max
// pruning.
#pragma once

#include <memory>
#include <typeinfo>

namespace quarrix {

// Whether `object` is exactly a T: a type derived from T is not a T.
template <class T, class Base>
bool is_exactly(const Base& object) {
    return typeid(object) == typeid(T);
}

// The object as an owned T, taken out of `boxed`, when it is exactly a T; otherwise null, and
// `boxed` is left as it was.
template <class T, class Base>
std::unique_ptr<T> downcast(std::unique_ptr<Base>& boxed) {
    if (!boxed || !is_exactly<T>(*boxed)) {
        return nullptr;
    }
    return std::unique_ptr<T>(static_cast<T*>(boxed.release()));
}

}  // namespace quarrix
