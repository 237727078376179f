/*
 * Throws the engine's panics and turns whatever a catch block is handling into text.
 */
#include "engine/common/panic.h"

#include <exception>

namespace quarrix {

void panic(std::string message) {
    throw Panic(std::move(message));
}

std::string describe_current_exception() {
    try {
        // Rethrows the exception being handled; with none, std::terminate runs.
        throw;
    } catch (const Panic& p) {
        return p.message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

}  // namespace quarrix
