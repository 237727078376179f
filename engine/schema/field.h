// A field: its position in the schema, which every term, posting and stored value names.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

namespace quarrix {

class Field {
  public:
    constexpr explicit Field(uint32_t field_id) : field_id_(field_id) {}

    constexpr uint32_t field_id() const { return field_id_; }

    // "Field(3)": other modules embed this form in their messages.
    std::string debug() const { return "Field(" + std::to_string(field_id_) + ")"; }

    friend constexpr auto operator<=>(Field, Field) = default;

  private:
    uint32_t field_id_;
};

}  // namespace quarrix

template <>
struct std::hash<quarrix::Field> {
    size_t operator()(quarrix::Field field) const noexcept {
        return std::hash<uint32_t>{}(field.field_id());
    }
};
