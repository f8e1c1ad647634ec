// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps exceptions inside the module: every VST3 entry point that can allocate or throw runs its body
// through one of these, so that the host's call gets a failure answer instead (the SDK's classes and
// the standard library throw std::bad_alloc when memory runs out, and constructors throw through
// new). Any thread but the audio thread, whose process neither allocates nor throws.
#pragma once

#include <type_traits>

namespace VandrelKX {

// Answers what body answers; when it throws, runs undo (which must not throw itself) and answers
// failure, which has body's answer type.
template <class Body, class Undo>
std::invoke_result_t<Body&> guardEntryPoint(std::type_identity_t<std::invoke_result_t<Body&>> failure, Body&& body,
                                            Undo&& undo) noexcept {
    try {
        return body();
    } catch (...) {
        undo();
        return failure;
    }
}

template <class Body>
std::invoke_result_t<Body&> guardEntryPoint(std::type_identity_t<std::invoke_result_t<Body&>> failure,
                                            Body&& body) noexcept {
    return guardEntryPoint(failure, body, [] {});
}

// For callbacks that answer nothing (timers): a failure is dropped.
template <class Body>
void guardCallback(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {}
}

}  // namespace VandrelKX
