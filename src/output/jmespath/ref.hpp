// The evaluator's working value. Internal to the evaluator.
#pragma once

#include <utility>

#include "doc/value.hpp"

namespace nv::jmespath {

struct Node;

/// A result that either borrows a value living elsewhere (inside the searched
/// document, a literal of the compiled expression, or an input its producer
/// keeps alive) or owns a value computed on the way. Borrowing is what lets a
/// filter walk 100,000 records without copying a single one.
class Ref {
 public:
  Ref() noexcept : ptr_(&kNull) {}
  static Ref Borrow(const doc::Value& v) noexcept {
    Ref r;
    r.ptr_ = &v;
    return r;
  }
  static Ref Own(doc::Value v) noexcept {
    Ref r;
    r.ptr_ = nullptr;
    r.own_ = std::move(v);
    return r;
  }
  /// An `&expression` argument on its way to a function.
  static Ref ExpressionRef(const Node& n) noexcept {
    Ref r;
    r.expref_ = &n;
    return r;
  }

  const doc::Value& get() const noexcept { return ptr_ != nullptr ? *ptr_ : own_; }
  const doc::Value* operator->() const noexcept { return &get(); }
  bool owned() const noexcept { return ptr_ == nullptr; }
  /// The referenced expression of an `&expression`, else nullptr.
  const Node* expref() const noexcept { return expref_; }

  /// The value itself: moved out when owned, copied when borrowed.
  /// Both arms are Values: beside a const lvalue arm, std::move(own_) would bind as const and copy.
  doc::Value Take() && { return ptr_ != nullptr ? doc::Value(*ptr_) : std::move(own_); }

 private:
  static inline const doc::Value kNull{};
  const doc::Value* ptr_;
  const Node* expref_ = nullptr;
  doc::Value own_;
};

}  // namespace nv::jmespath
