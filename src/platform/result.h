// The outcome of an operation that can fail: its value, or a failure with a
// description for the log. Stages and file operations hand failures back as
// values; exceptions stop at the boundary of the operation that raised them.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace zv {

struct Failure {
    std::string message;
    /// The work was stopped on request rather than failing.
    bool cancelled = false;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    static Result failed(std::string message) { return Failure{std::move(message)}; }
    static Result cancelled() { return Failure{"cancelled", true}; }

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    bool was_cancelled() const { return !ok() && std::get<1>(state_).cancelled; }

    const T& value() const& { return std::get<0>(state_); }
    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }

    const Failure& failure() const { return std::get<1>(state_); }
    const std::string& error() const { return failure().message; }

private:
    std::variant<T, Failure> state_;
};

}  // namespace zv
