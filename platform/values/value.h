#pragma once
// A value of the platform's expressions: what a field read yields and what a failure lists as its
// arguments. Character and memo values are byte strings, taken as they are stored.
#include <cstdint>
#include <string>
#include <string_view>

namespace vestra {

// A calendar date. The empty date (a blank date field) has year, month and day 0.
struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
  bool empty() const { return year == 0 && month == 0 && day == 0; }
  friend bool operator==(const Date&, const Date&) = default;
};

class Value {
 public:
  enum class Type { Character, Memo, Number, Date, Logical };

  static Value character(std::string text);
  static Value memo(std::string text);
  // A number with the count of decimals it is shown with.
  static Value number(double value, int decimals = 0);
  static Value date(Date d);
  static Value logical(bool b);

  Type type() const { return type_; }
  // "C", "M", "N", "D" or "L": the letter a failure message shows for the value.
  char type_letter() const;
  // True for character and memo values: the ones that compare as strings.
  bool is_string() const { return type_ == Type::Character || type_ == Type::Memo; }

  const std::string& text() const { return text_; }   // character and memo values
  double number() const { return number_; }
  int decimals() const { return decimals_; }
  Date date_value() const { return date_; }
  bool logical_value() const { return logical_; }

  // The value written out as a failure message shows it: strings as they are, a number with its
  // decimals and no padding, a date as eight digits YYYYMMDD (eight blanks when empty), a logical
  // as ".T." or ".F.".
  std::string as_text() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  Type type_ = Type::Character;
  std::string text_;
  double number_ = 0;
  int decimals_ = 0;
  Date date_;
  bool logical_ = false;
};

}  // namespace vestra
