#pragma once
// An observed property of a store: a getter, a setter that stores and
// notifies only when the value changes, and the field. The class declares the
// change signal `<name>Changed()` with its other signals.

#include <utility>

#define TAMREL_OBSERVED(Type, name, Setter)      \
public:                                          \
    const Type& name() const { return name##_; } \
    void Setter(Type value) {                    \
        if (name##_ == value) return;            \
        name##_ = std::move(value);              \
        Q_EMIT name##Changed();                  \
    }                                            \
                                                 \
private:                                         \
    Type name##_
