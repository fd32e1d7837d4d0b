/*
 * Builds each kind of value with a factory that sets its type and its one payload, and renders a
 * value as a type letter or as failure text.
 */
#include "platform/values/value.h"

#include <cstdio>

namespace vestra {

Value Value::character(std::string text) {
  Value v;
  v.type_ = Type::Character;
  v.text_ = std::move(text);
  return v;
}

Value Value::memo(std::string text) {
  Value v;
  v.type_ = Type::Memo;
  v.text_ = std::move(text);
  return v;
}

Value Value::number(double value, int decimals) {
  Value v;
  v.type_ = Type::Number;
  v.number_ = value;
  // A negative decimal count is stored as 0.
  v.decimals_ = decimals < 0 ? 0 : decimals;
  return v;
}

Value Value::date(Date d) {
  Value v;
  v.type_ = Type::Date;
  v.date_ = d;
  return v;
}

Value Value::logical(bool b) {
  Value v;
  v.type_ = Type::Logical;
  v.logical_ = b;
  return v;
}

char Value::type_letter() const {
  switch (type_) {
    case Type::Character: return 'C';
    case Type::Memo: return 'M';
    case Type::Number: return 'N';
    case Type::Date: return 'D';
    case Type::Logical: return 'L';
  }
  // Reached only for a type value outside the enum's named cases.
  return 'U';
}

std::string Value::as_text() const {
  switch (type_) {
    case Type::Character:
    case Type::Memo:
      return text_;
    case Type::Number: {
      char buf[64];
      // More than 15 decimals are shown as 15; 3.14159 with 2 decimals gives "3.14".
      std::snprintf(buf, sizeof buf, "%.*f", decimals_ > 15 ? 15 : decimals_, number_);
      return buf;
    }
    case Type::Date: {
      if (date_.empty()) return std::string(8, ' ');
      char buf[16];
      // The remainders cut each part to its field, so non-negative parts give eight digits: year
      // 2024, month 3, day 7 gives "20240307".
      std::snprintf(buf, sizeof buf, "%04d%02d%02d", date_.year % 10000, date_.month % 100,
                    date_.day % 100);
      return buf;
    }
    case Type::Logical:
      return logical_ ? ".T." : ".F.";
  }
  return {};
}

}  // namespace vestra
