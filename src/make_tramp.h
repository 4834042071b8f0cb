#pragma once

#include <functional>
#include <type_traits>
#include <utility>

namespace tramp_detail {

template <typename Method> struct Signature;

template <typename Class, typename Ret, typename... Args>
struct Signature<Ret (Class::*)(Args...) const> {
    using type = Ret(Args...);
};

template <typename Class, typename Ret, typename... Args>
struct Signature<Ret (Class::*)(Args...)> {
    using type = Ret(Args...);
};

template <typename Tag, typename Function> struct Tramp;

template <typename Tag, typename Ret, typename... Args> struct Tramp<Tag, Ret(Args...)> {
    static inline std::function<Ret(Args...)> slot;

    static Ret call(Args... args)
    {
        return slot(std::forward<Args>(args)...);
    }
};

} // namespace tramp_detail

// Turns a callable with captured state into a plain function pointer of the same signature, for
// interfaces that take nothing else. Every use site names its own Tag type and so owns one
// static slot: the first call fills it, and the slot keeps that callable from then on.
template <typename Tag, typename Callable> auto make_tramp(Callable&& callable)
{
    using Method = decltype(&std::decay_t<Callable>::operator());
    using Site = tramp_detail::Tramp<Tag, typename tramp_detail::Signature<Method>::type>;
    if (!Site::slot)
        Site::slot = std::forward<Callable>(callable);
    return &Site::call;
}
